// A test-only add-on built from the binding runtime, with classes of its own:
//   TestBase (never installed) <- Widget <- Gizmo, and Gadget beside them.
// A Widget may own a block of a per-thread test allocator, as engine records
// own theirs, and gives it back when it is deleted.
#include <node.h>
#include <v8.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "addons/scene/binding/BindingBase.h"
#include "addons/scene/binding/ClassBuilder.h"
#include "addons/scene/binding/EnvironmentCleanup.h"
#include "addons/scene/binding/Properties.h"
#include "addons/scene/binding/Receiver.h"
#include "addons/scene/binding/TypeInfo.h"
#include "addons/scene/common/MemoryAllocator.h"

namespace {

using tarvo::engine::MemoryAllocator;
using tarvo::engine::MemoryBlock;

thread_local uint32_t destroyedObjects = 0;
// Objects deleted on any thread, for the tests of Worker environments.
std::atomic<uint32_t> destroyedAnywhere{0};

// One allocator per thread, so a block has to be found and released on the thread that allocated
// it.
const std::shared_ptr<MemoryAllocator>& testMemory() {
  thread_local std::shared_ptr<MemoryAllocator> memory = std::make_shared<MemoryAllocator>();
  return memory;
}

// Counts in its destructor, so deleting a Widget or a Gizmo adds one to each counter, not one for
// every level of the hierarchy. It has no kWrapSize because it is never wrapped as itself.
class TestBase : public ky::BindingBase {
 public:
  static constexpr char kBindingTypeName[] = "TestBase";
  ~TestBase() override {
    ++destroyedObjects;
    ++destroyedAnywhere;
  }
};

class Widget : public TestBase {
 public:
  static constexpr char kBindingTypeName[] = "Widget";
  // The size wrapNew passes to wrap; every class made through wrapNew has to declare one.
  static constexpr int64_t kWrapSize = 48;
  explicit Widget(uint32_t id) : id(id) {}
  // Gives back the Widget's own reference only. An ArrayBuffer over the block holds another
  // through keepBlock, so its bytes stay readable after the Widget is deleted. A Widget that never
  // got a block passes a default MemoryBlock.
  ~Widget() override { testMemory()->release(block); }
  uint32_t id;
  MemoryBlock block;
};

// Adds no data of its own, so callbacks written for Widget read a Gizmo's id unchanged.
class Gizmo : public Widget {
 public:
  static constexpr char kBindingTypeName[] = "Gizmo";
  static constexpr int64_t kWrapSize = 56;
  using Widget::Widget;
};

// Derives from BindingBase directly, so it has to count its own deletions, and it does not pass
// where a Widget is wanted.
class Gadget : public ky::BindingBase {
 public:
  static constexpr char kBindingTypeName[] = "Gadget";
  static constexpr int64_t kWrapSize = 32;
  ~Gadget() override {
    ++destroyedObjects;
    ++destroyedAnywhere;
  }
};

// Reads value as a C string, so it ends at the first NUL. setString avoids this helper because it
// must keep NULs.
v8::Local<v8::String> text(v8::Isolate* isolate, const std::string& value) {
  return v8::String::NewFromUtf8(isolate, value.c_str()).ToLocalChecked();
}

// Converts as JavaScript's ToUint32 does: -1 gives 4294967295, 1.5 gives 1, and a missing argument
// is undefined and gives 0. A conversion that throws also yields 0 here.
uint32_t u32Argument(const v8::FunctionCallbackInfo<v8::Value>& info, int index) {
  return info[index]->Uint32Value(info.GetIsolate()->GetCurrentContext()).FromMaybe(0);
}

// Widget.prototype.id(): the native Widget's id, or null for a receiver
// that is no Widget (a Gizmo is one).
void widgetId(Widget* self, const v8::FunctionCallbackInfo<v8::Value>& info) {
  if (self == nullptr) return info.GetReturnValue().SetNull();
  info.GetReturnValue().Set(self->id);
}

void gadgetKind(Gadget* self, const v8::FunctionCallbackInfo<v8::Value>& info) {
  if (self == nullptr) return info.GetReturnValue().SetNull();
  info.GetReturnValue().Set(text(info.GetIsolate(), "gadget"));
}

// The accessor `label` of Widgets: "widget <id>", or null.
void widgetLabel(v8::Local<v8::String>, const v8::PropertyCallbackInfo<v8::Value>& info) {
  // nativeReceiver takes only a FunctionCallbackInfo, so an accessor calls receiverObject itself.
  // The cast to Widget relies on the type check made there; null stays null.
  auto* self = static_cast<Widget*>(ky::internal::receiverObject(info.Holder(), *ky::internal::type_id<Widget>()));
  if (self == nullptr) return info.GetReturnValue().SetNull();
  info.GetReturnValue().Set(text(info.GetIsolate(), "widget " + std::to_string(self->id)));
}

// Runs on every wrapNew as well as from install, so it has to stand being repeated on a thread.
// Widget is given TestBase before Gizmo inherits Widget, since addParent copies only the parents a
// base already has.
void installClasses(bool withExtraMethod) {
  ky::ClassBuilder<Widget> widget;
  widget.method("id", &ky::boundMethod<Widget, &widgetId>).accessor("label", widgetLabel);
  if (withExtraMethod) widget.method("extra", &ky::boundMethod<Widget, &widgetId>);
  widget.inherit<TestBase>().install("Widget");
  ky::ClassBuilder<Gizmo>().inherit<Widget>().install("Gizmo");
  ky::ClassBuilder<Gadget>().method("kind", &ky::boundMethod<Gadget, &gadgetKind>).install("Gadget");
}

// Hands back both halves of the pair: the JavaScript object through the reference, for the caller
// to return, and the native pointer for further setup. Callers must not delete the native object,
// because once wrapped it belongs to the binding runtime.
template <class T, class... Arguments>
T* wrapNew(v8::Isolate* isolate, v8::Local<v8::Object>& object, Arguments... arguments) {
  installClasses(false);
  object = ky::newInstance<T>(isolate).ToLocalChecked();
  auto* native = new T(arguments...);
  // The record is that of T itself: a Gizmo carries Gizmo's record and passes as a Widget through
  // its parents' names.
  native->wrap(isolate, object, ky::internal::type_id<T>(), T::kWrapSize);
  return native;
}

// install(withExtraMethod): installs the classes (again).
void install(const v8::FunctionCallbackInfo<v8::Value>& info) {
  // Follows JavaScript truthiness, so install() without an argument leaves the extra method out.
  installClasses(info[0]->BooleanValue(info.GetIsolate()));
}

// makeWidget(id), makeGizmo(id), makeGadget()
void makeWidget(const v8::FunctionCallbackInfo<v8::Value>& info) {
  v8::Local<v8::Object> object;
  wrapNew<Widget>(info.GetIsolate(), object, u32Argument(info, 0));
  info.GetReturnValue().Set(object);
}

void makeGizmo(const v8::FunctionCallbackInfo<v8::Value>& info) {
  v8::Local<v8::Object> object;
  wrapNew<Gizmo>(info.GetIsolate(), object, u32Argument(info, 0));
  info.GetReturnValue().Set(object);
}

void makeGadget(const v8::FunctionCallbackInfo<v8::Value>& info) {
  v8::Local<v8::Object> object;
  wrapNew<Gadget>(info.GetIsolate(), object);
  info.GetReturnValue().Set(object);
}

// makeOwner(handler, size, fill): a Widget that owns a fresh block of `size`
// bytes (byte i = fill + i), its creation result set on it. Size 0 sets no
// block.
void makeOwner(const v8::FunctionCallbackInfo<v8::Value>& info) {
  v8::Isolate* isolate = info.GetIsolate();
  v8::Local<v8::Object> object;
  // The native id stays 0; the handler argument reaches only the object's "id" property, set
  // below.
  Widget* widget = wrapNew<Widget>(isolate, object, 0u);
  const uint32_t size = u32Argument(info, 1);
  const uint32_t fill = u32Argument(info, 2);
  // The widget owns the block from here on and releases it in its destructor.
  widget->block = testMemory()->allocate(size);
  auto* bytes = static_cast<uint8_t*>(widget->block.data);
  // The cast wraps at 256: a fill of 250 and a size of 8 write 250 to 255, then 0 and 1. The null
  // test skips the loop when there is no block.
  for (uint32_t i = 0; i < size && bytes != nullptr; ++i) bytes[i] = static_cast<uint8_t>(fill + i);
  // The size comes from the block, not from the argument. With a handler of 0 only "id" is set on
  // the object, though the widget still owns its block.
  const ky::CreationResult result{u32Argument(info, 0), widget->block.size, widget->block.memoryId, widget->block.data};
  // The own property "id" hides the prototype's id() on this object.
  ky::setCreationResult(isolate, object, result, testMemory());
  info.GetReturnValue().Set(object);
}

// bufferOverBlock(memoryId): another ArrayBuffer over a live block.
void bufferOverBlock(const v8::FunctionCallbackInfo<v8::Value>& info) {
  v8::Isolate* isolate = info.GetIsolate();
  const MemoryBlock block = testMemory()->find(u32Argument(info, 0));
  if (block.data == nullptr) return info.GetReturnValue().SetNull();
  // Each call takes one more reference on the block, so this buffer stays valid even after the
  // owning Widget and its first buffer are gone.
  info.GetReturnValue().Set(
      ky::externalArrayBuffer(isolate, block.data, block.size, ky::keepBlock(testMemory(), block.data)));
}

// blockAddress(memoryId): the block's address as a BigInt, or null when no
// live block has that id.
void blockAddress(const v8::FunctionCallbackInfo<v8::Value>& info) {
  const MemoryBlock block = testMemory()->find(u32Argument(info, 0));
  if (block.data == nullptr) return info.GetReturnValue().SetNull();
  // A Number is exact only up to 2^53, which a 64-bit address may exceed; a BigInt holds it whole.
  info.GetReturnValue().Set(v8::BigInt::NewFromUnsigned(info.GetIsolate(), reinterpret_cast<uintptr_t>(block.data)));
}

// typeParents(name): the parents of "Widget", "Gizmo" or "Gadget".
void typeParents(const v8::FunctionCallbackInfo<v8::Value>& info) {
  v8::Isolate* isolate = info.GetIsolate();
  const std::string name = *v8::String::Utf8Value(isolate, info[0]);
  // Any other name falls through to Gadget. type_id creates a missing record, so asking before the
  // classes are installed on this thread gives an empty array, not an error.
  const ky::internal::TypeInfo* type = name == "Widget"  ? ky::internal::type_id<Widget>()
                                       : name == "Gizmo" ? ky::internal::type_id<Gizmo>()
                                                         : ky::internal::type_id<Gadget>();
  v8::Local<v8::Array> parents = v8::Array::New(isolate, static_cast<int>(type->parents.size()));
  for (uint32_t i = 0; i < type->parents.size(); ++i) {
    parents->Set(isolate->GetCurrentContext(), i, text(isolate, type->parents[i])).Check();
  }
  info.GetReturnValue().Set(parents);
}

// setString(object, key, value): the value's UTF-8 bytes, NULs included.
void setString(const v8::FunctionCallbackInfo<v8::Value>& info) {
  v8::Isolate* isolate = info.GetIsolate();
  const v8::String::Utf8Value key(isolate, info[1]);
  const v8::String::Utf8Value value(isolate, info[2]);
  // As does not convert, so the first argument must already be an object. The key is passed as a C
  // string and ends at its first NUL, while the value goes with its length.
  ky::setStringProperty(isolate, info[0].As<v8::Object>(), *key, std::string_view(*value, value.length()));
}

void destroyedCount(const v8::FunctionCallbackInfo<v8::Value>& info) { info.GetReturnValue().Set(destroyedObjects); }

// Lets one thread see what a Worker deleted as it ended, which the per-thread destroyedCount
// cannot show.
void destroyedAnywhereCount(const v8::FunctionCallbackInfo<v8::Value>& info) {
  info.GetReturnValue().Set(destroyedAnywhere.load());
}

void wrappedCount(const v8::FunctionCallbackInfo<v8::Value>& info) {
  info.GetReturnValue().Set(static_cast<uint32_t>(ky::wrappedObjectCount()));
}

// externalMemory(): what the isolate counts as external memory now.
void externalMemory(const v8::FunctionCallbackInfo<v8::Value>& info) {
  // Adjusting by 0 changes nothing and returns the current total.
  const int64_t total = info.GetIsolate()->AdjustAmountOfExternalAllocatedMemory(0);
  info.GetReturnValue().Set(static_cast<double>(total));
}

// Programming errors that the runtime's checks end the process for.
void wrapTwice(const v8::FunctionCallbackInfo<v8::Value>& info) {
  v8::Local<v8::Object> object;
  // wrapNew has already wrapped the object, so the call below is its second wrap.
  Widget* widget = wrapNew<Widget>(info.GetIsolate(), object, 1u);
  widget->wrap(info.GetIsolate(), object, ky::internal::type_id<Widget>(), Widget::kWrapSize);
}

// A plain object has no internal fields, so there is no place for the type record and the native
// pointer.
void wrapPlainObject(const v8::FunctionCallbackInfo<v8::Value>& info) {
  auto* widget = new Widget(1);
  widget->wrap(info.GetIsolate(), v8::Object::New(info.GetIsolate()), ky::internal::type_id<Widget>(),
               Widget::kWrapSize);
}

// Handler and size are both nonzero, so setCreationResult gets past its early return and reaches
// the check on the null data.
void resultWithoutData(const v8::FunctionCallbackInfo<v8::Value>& info) {
  ky::setCreationResult(info.GetIsolate(), v8::Object::New(info.GetIsolate()),
                        ky::CreationResult{0x1000, 16, 0, nullptr}, testMemory());
}

void exportFunction(v8::Local<v8::Object> exports, v8::Local<v8::Context> context, const char* name,
                    v8::FunctionCallback callback) {
  v8::Isolate* isolate = context->GetIsolate();
  exports
      ->Set(context, text(isolate, name),
            v8::FunctionTemplate::New(isolate, callback)->GetFunction(context).ToLocalChecked())
      .Check();
}

}  // namespace

// Runs for each context that loads the add-on, Workers included, and their thread-local counters
// and allocator start fresh. No class is installed here; install or the first wrapNew on the
// thread does that.
NODE_MODULE_INIT(/* exports, module, context */) {
  exportFunction(exports, context, "install", install);
  exportFunction(exports, context, "makeWidget", makeWidget);
  exportFunction(exports, context, "makeGizmo", makeGizmo);
  exportFunction(exports, context, "makeGadget", makeGadget);
  exportFunction(exports, context, "makeOwner", makeOwner);
  exportFunction(exports, context, "bufferOverBlock", bufferOverBlock);
  exportFunction(exports, context, "blockAddress", blockAddress);
  exportFunction(exports, context, "typeParents", typeParents);
  exportFunction(exports, context, "setString", setString);
  exportFunction(exports, context, "destroyedCount", destroyedCount);
  exportFunction(exports, context, "destroyedAnywhereCount", destroyedAnywhereCount);
  exportFunction(exports, context, "wrappedCount", wrappedCount);
  exportFunction(exports, context, "externalMemory", externalMemory);
  exportFunction(exports, context, "wrapTwice", wrapTwice);
  exportFunction(exports, context, "wrapPlainObject", wrapPlainObject);
  exportFunction(exports, context, "resultWithoutData", resultWithoutData);
  ky::installEnvironmentCleanup(context->GetIsolate());
}
