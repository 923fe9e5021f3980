// The immediate context: bindings, copies, mapping and drawing.
#include "platform/d3d11/Context.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/d3d11/Rasterizer.h"
#include "platform/raster/FillAround.h"
#include "platform/raster/RowBands.h"

namespace platform::d3d11::detail {
namespace {

// The stand-in object behind an interface pointer of the same device, or null.
template <class Impl, class Interface>
Impl* ours(Interface* object, const CorePtr& core) {
  // The cast gives null for a null pointer as well as for a foreign implementation, so callers
  // need only one test. Comparing cores then refuses an object made by another device.
  auto* impl = dynamic_cast<Impl*>(object);
  if (!impl || impl->core() != core) return nullptr;
  return impl;
}

// A null or foreign object gives an empty Ref, so a setter that receives one clears the binding
// instead of reporting an error.
template <class Impl, class Interface>
Ref<Impl> bindable(Interface* object, const CorePtr& core) {
  return Ref<Impl>(ours<Impl>(object, core));
}

// The CPU access flags and the usage must both agree. A dynamic resource with write access takes
// D3D11_MAP_WRITE_DISCARD; plain D3D11_MAP_WRITE passes the flag tests but is refused by the usage
// test.
bool mapAllowed(D3D11_USAGE usage, UINT cpuAccess, D3D11_MAP type) {
  const bool reads = type == D3D11_MAP_READ || type == D3D11_MAP_READ_WRITE;
  // Everything but a pure read counts as writing, including the discard and no-overwrite kinds.
  const bool writes = type != D3D11_MAP_READ;
  if (reads && !(cpuAccess & D3D11_CPU_ACCESS_READ)) return false;
  if (writes && !(cpuAccess & D3D11_CPU_ACCESS_WRITE)) return false;
  // Relies on the enum order: read, write and read-write are 1 to 3, and the discard and
  // no-overwrite kinds lie above them.
  if (usage == D3D11_USAGE_STAGING) return type >= D3D11_MAP_READ && type <= D3D11_MAP_READ_WRITE;
  if (usage == D3D11_USAGE_DYNAMIC) return type == D3D11_MAP_WRITE_DISCARD || type == D3D11_MAP_WRITE_NO_OVERWRITE;
  return false;
}

// Copies a box of texels (luma pixels for planar formats, whose chroma rows
// follow) between two subresources of the same format.
void copyBox(TextureImpl& dst, UINT dstSub, UINT dx, UINT dy, TextureImpl& src, UINT srcSub, const D3D11_BOX& box) {
  // The box and the destination corner are not checked here; callers must have made sure that both
  // lie inside their textures and that the formats match.
  const DXGI_FORMAT format = src.desc().Format;
  const UINT left = box.left, top = box.top;
  const UINT width = box.right - box.left, height = box.bottom - box.top;
  // The same conversion turns the width and the left offsets into bytes, so the row copies below
  // work for every format rowBytes knows.
  const UINT bytes = rowBytes(format, width), skipSrc = rowBytes(format, left), skipDst = rowBytes(format, dx);
  const uint8_t* s = src.readSubresource(srcSub);
  uint8_t* d = dst.subresource(dstSub);
  // Each band copies only its own rows, first up to but not including end, so bands do not write
  // over each other. Rows go one by one because the two pitches may differ.
  raster::forEachRowBand(0, static_cast<int>(height), bytes / 4, [&](int first, int end) {
    for (int y = first; y < end; ++y)
      std::memcpy(d + static_cast<size_t>(dy + y) * dst.pitch() + skipDst,
                  s + static_cast<size_t>(top + y) * src.pitch() + skipSrc, bytes);
  });
  if (!isPlanar(format)) return;
  // Chroma rows: one for two luma rows; a chroma pair spans two luma columns
  // in the same bytes.
  const size_t dstChroma = static_cast<size_t>(dst.pitch()) * dst.desc().Height;
  const size_t srcChroma = static_cast<size_t>(src.pitch()) * src.desc().Height;
  // Rounds up so that an odd last luma row still brings its chroma: top 4 and height 5 copy chroma
  // rows 2, 3 and 4.
  for (UINT y = 0; y < (height + 1) / 2; ++y)
    std::memcpy(d + dstChroma + static_cast<size_t>(dy / 2 + y) * dst.pitch() + skipDst,
                s + srcChroma + static_cast<size_t>(top / 2 + y) * src.pitch() + skipSrc, bytes);
}

}  // namespace

HRESULT ContextImpl::QueryInterface(REFIID iid, void** out) {
  // The video interface is a separate member object, so its address is handed out instead of this
  // one's.
  if (iid == IID_ID3D11VideoContext) return answerQuery(true, this, &video_, out);
  // The reference count is shared with the owner but the identity is not: IUnknown gives the
  // context itself.
  const bool answers = iid == IID_IUnknown || iid == IID_ID3D11DeviceContext;
  return answerQuery(answers, this, static_cast<ID3D11DeviceContext*>(this), out);
}

// Assigning a fresh state drops every held Ref. Unlike ClearState this takes no guard, so the
// caller must see to it that no other context call is running.
void ContextImpl::releaseBindings() { state_ = PipelineState{}; }

void ContextImpl::ClearState() {
  auto guard = core_->guard();
  state_ = PipelineState{};
}

// Does nothing beyond taking the guard: a deferred fill or copy stays deferred.
void ContextImpl::Flush() { auto guard = core_->guard(); }

HRESULT ContextImpl::Map(ID3D11Resource* resource, UINT subresource, D3D11_MAP mapType, UINT,
                         D3D11_MAPPED_SUBRESOURCE* mapped) {
  auto guard = core_->guard();
  // Comes before the argument tests, so a device failure is reported even when the arguments are
  // bad too.
  if (const HRESULT hr = core_->check("Map"); FAILED(hr)) return hr;
  if (!resource || !mapped) return E_INVALIDARG;
  if (auto* texture = ours<TextureImpl>(resource, core_)) {
    const auto& desc = texture->desc();
    // The range test must stay first, because the next one indexes the mapped flags with
    // subresource. A subresource already mapped is refused until Unmap.
    if (subresource >= desc.ArraySize || texture->mapped()[subresource] ||
        !mapAllowed(desc.Usage, desc.CPUAccessFlags, mapType))
      return E_INVALIDARG;
    // Set only after every test has passed, so a refused Map leaves nothing to undo.
    texture->mapped()[subresource] = true;
    // Points straight into the texture's storage: the caller writes in place and must step from
    // row to row by RowPitch.
    mapped->pData = texture->subresource(subresource);
    mapped->RowPitch = texture->pitch();
    mapped->DepthPitch = static_cast<UINT>(texture->subresourceBytes());
    return S_OK;
  }
  if (auto* buffer = ours<BufferImpl>(resource, core_)) {
    const auto& desc = buffer->desc();
    if (subresource != 0 || buffer->mapped || !mapAllowed(desc.Usage, desc.CPUAccessFlags, mapType))
      return E_INVALIDARG;
    buffer->mapped = true;
    mapped->pData = buffer->bytes().data();
    // A buffer counts as a single row, so both pitches are its whole size.
    mapped->RowPitch = mapped->DepthPitch = desc.ByteWidth;
    return S_OK;
  }
  return E_INVALIDARG;
}

// Only clears the flag, since the caller worked on the storage itself. It does not ask whether the
// device was removed, so a mapping can still be ended afterwards.
void ContextImpl::Unmap(ID3D11Resource* resource, UINT subresource) {
  auto guard = core_->guard();
  if (auto* texture = ours<TextureImpl>(resource, core_)) {
    if (subresource < texture->desc().ArraySize) texture->mapped()[subresource] = false;
  } else if (auto* buffer = ours<BufferImpl>(resource, core_)) {
    buffer->mapped = false;
  }
}

void ContextImpl::CopyResource(ID3D11Resource* destination, ID3D11Resource* source) {
  auto guard = core_->guard();
  // The call has no result to return, so this and each mismatch below simply leave the destination
  // as it was.
  if (core_->removed() || destination == source) return;
  auto* dt = ours<TextureImpl>(destination, core_);
  auto* st = ours<TextureImpl>(source, core_);
  if (dt && st) {
    const auto &d = dt->desc(), &s = st->desc();
    if (d.Width != s.Width || d.Height != s.Height || d.Format != s.Format || d.ArraySize != s.ArraySize ||
        d.Usage == D3D11_USAGE_IMMUTABLE)
      return;
    const D3D11_BOX box{0, 0, 0, s.Width, s.Height, 1};
    // Slice i goes to slice i; the equal sizes and slice counts tested above keep every box and
    // index in range.
    for (UINT i = 0; i < s.ArraySize; ++i) copyBox(*dt, i, 0, 0, *st, i, box);
    return;
  }
  // A texture paired with a buffer fails here as well, because one of the two casts gives null.
  auto* db = ours<BufferImpl>(destination, core_);
  auto* sb = ours<BufferImpl>(source, core_);
  if (db && sb && db->desc().ByteWidth == sb->desc().ByteWidth && db->desc().Usage != D3D11_USAGE_IMMUTABLE)
    std::memcpy(db->bytes().data(), sb->bytes().data(), sb->bytes().size());
}

void ContextImpl::CopySubresourceRegion(ID3D11Resource* destination, UINT destinationSubresource, UINT x, UINT y, UINT,
                                        ID3D11Resource* source, UINT sourceSubresource, const D3D11_BOX* box) {
  auto guard = core_->guard();
  if (core_->removed()) return;
  auto* dt = ours<TextureImpl>(destination, core_);
  auto* st = ours<TextureImpl>(source, core_);
  if (!dt || !st) return;
  const auto &d = dt->desc(), &s = st->desc();
  if (d.Format != s.Format || destinationSubresource >= d.ArraySize || sourceSubresource >= s.ArraySize) return;
  // Stands in for a null box and covers the complete source slice.
  const D3D11_BOX whole{0, 0, 0, s.Width, s.Height, 1};
  const D3D11_BOX b = box ? *box : whole;
  // The platform drops a copy whose box leaves either texture; planar
  // formats copy whole chroma pairs only.
  if (b.left >= b.right || b.top >= b.bottom || b.right > s.Width || b.bottom > s.Height) return;
  if (x + (b.right - b.left) > d.Width || y + (b.bottom - b.top) > d.Height) return;
  // Joining the four values lets one odd coordinate decide: left 2, top 4, x 3, y 0 give 7, whose
  // low bit is set, so the copy is dropped. An odd height is allowed, as copyBox rounds the chroma
  // rows up.
  if (isPlanar(s.Format) && ((b.left | b.top | x | y) & 1)) return;
  copyBox(*dt, destinationSubresource, x, y, *st, sourceSubresource, b);
}

void ContextImpl::IASetInputLayout(ID3D11InputLayout* layout) {
  auto guard = core_->guard();
  state_.inputLayout = bindable<InputLayoutImpl>(layout, core_);
}

void ContextImpl::IASetVertexBuffers(UINT startSlot, UINT count, ID3D11Buffer* const* buffers, const UINT* strides,
                                     const UINT* offsets) {
  auto guard = core_->guard();
  // Only slot 0 feeds the pass-through vertex shader.
  if (startSlot != 0 || count == 0 || !buffers) return;
  state_.vertexBuffer = bindable<BufferImpl>(buffers[0], core_);
  // Missing strides become 0, which makes a later draw count as incomplete and be skipped.
  state_.vertexStride = strides ? strides[0] : 0;
  state_.vertexOffset = offsets ? offsets[0] : 0;
}

void ContextImpl::IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology) {
  auto guard = core_->guard();
  state_.topology = topology;
}

void ContextImpl::VSSetShader(ID3D11VertexShader* shader, ID3D11ClassInstance* const*, UINT) {
  auto guard = core_->guard();
  state_.vertexShader = bindable<VertexShaderImpl>(shader, core_);
}

void ContextImpl::PSSetShader(ID3D11PixelShader* shader, ID3D11ClassInstance* const*, UINT) {
  auto guard = core_->guard();
  state_.pixelShader = bindable<PixelShaderImpl>(shader, core_);
}

void ContextImpl::PSSetShaderResources(UINT startSlot, UINT count, ID3D11ShaderResourceView* const* views) {
  auto guard = core_->guard();
  // Slots beyond the table are ignored. A null array clears the whole range, a null entry just its
  // own slot.
  for (UINT i = 0; i < count && startSlot + i < D3D11_STANDIN_SHADER_RESOURCE_SLOTS; ++i)
    state_.resources[startSlot + i] =
        views ? bindable<ShaderResourceViewImpl>(views[i], core_) : Ref<ShaderResourceViewImpl>();
}

void ContextImpl::PSSetSamplers(UINT startSlot, UINT count, ID3D11SamplerState* const* samplers) {
  auto guard = core_->guard();
  // Only slot 0 is read when drawing; clearing it brings back linear sampling.
  for (UINT i = 0; i < count && startSlot + i < D3D11_STANDIN_SAMPLER_SLOTS; ++i)
    state_.samplers[startSlot + i] =
        samplers ? bindable<SamplerStateImpl>(samplers[i], core_) : Ref<SamplerStateImpl>();
}

void ContextImpl::PSSetConstantBuffers(UINT startSlot, UINT count, ID3D11Buffer* const* buffers) {
  auto guard = core_->guard();
  // Follows the same slot rules as the shader resources; a draw takes its constants from slot 0
  // alone.
  for (UINT i = 0; i < count && startSlot + i < D3D11_STANDIN_CONSTANT_BUFFER_SLOTS; ++i)
    state_.constantBuffers[startSlot + i] = buffers ? bindable<BufferImpl>(buffers[i], core_) : Ref<BufferImpl>();
}

void ContextImpl::RSSetState(ID3D11RasterizerState* state) {
  auto guard = core_->guard();
  state_.rasterizer = bindable<RasterizerStateImpl>(state, core_);
}

void ContextImpl::RSSetViewports(UINT count, const D3D11_VIEWPORT* viewports) {
  auto guard = core_->guard();
  // Without a viewport the flag goes false and draws are skipped, so the old viewport value left
  // in place is not read.
  state_.viewportSet = count > 0 && viewports;
  if (state_.viewportSet) state_.viewport = viewports[0];
}

void ContextImpl::OMSetRenderTargets(UINT count, ID3D11RenderTargetView* const* views, ID3D11DepthStencilView*) {
  auto guard = core_->guard();
  // Only the first target is kept, and the depth view is ignored. Passing no views unbinds the
  // target.
  state_.renderTarget =
      count > 0 && views ? bindable<RenderTargetViewImpl>(views[0], core_) : Ref<RenderTargetViewImpl>();
}

void ContextImpl::OMSetBlendState(ID3D11BlendState* state, const FLOAT*, UINT) {
  auto guard = core_->guard();
  // The blend factor and the sample mask are not kept, so they have no effect on a draw.
  state_.blend = bindable<BlendStateImpl>(state, core_);
}

void ContextImpl::ClearRenderTargetView(ID3D11RenderTargetView* view, const FLOAT color[4]) {
  auto guard = core_->guard();
  auto* rtv = ours<RenderTargetViewImpl>(view, core_);
  if (core_->removed() || !rtv || !color) return;
  uint8_t texel[4];
  // The colour is converted once to the target's layout; both the deferred and the immediate fill
  // use these bytes.
  packTexel(rtv->layout(), color, texel);
  // The whole texture: filled when its bytes are next needed, and only around
  // what a draw covers by then.
  if (rtv->texture()->deferFill(texel)) return;
  const PlaneView plane = rtv->plane(TextureImpl::Access::Write);
  const UINT bpp = bytesPerTexel(plane.layout);
  uint8_t* base = const_cast<uint8_t*>(plane.base);
  // Four-byte texels take the shared 32-bit fill; other sizes are written texel by texel below.
  if (bpp == 4) {
    raster::fillTarget(raster::Target32{base, plane.pitch, plane.width, plane.height}, texel);
    return;
  }
  for (int y = 0; y < plane.height; ++y)
    for (int x = 0; x < plane.width; ++x)
      std::memcpy(base + static_cast<size_t>(y) * plane.pitch + static_cast<size_t>(x) * bpp, texel, bpp);
}

void ContextImpl::Draw(UINT vertexCount, UINT startVertex) {
  auto guard = core_->guard();
  if (core_->removed()) return;
  drawWithPipeline(state_, vertexCount, startVertex);
}

// Checks the pipeline, gathers target, clip and shader inputs, turns vertices into screen
// triangles, and only then either defers a plain copy or rasterizes. Every early return comes
// before a triangle is drawn, so a draw happens whole or not at all. It takes no guard itself;
// Draw does.
void drawWithPipeline(const PipelineState& st, UINT vertexCount, UINT startVertex) {
  // The platform skips a draw whose pipeline is incomplete.
  if (!st.renderTarget || !st.viewportSet || !st.vertexShader || !st.pixelShader || !st.inputLayout ||
      !st.vertexBuffer || st.vertexStride == 0)
    return;
  // The vertex loop below does the work of this one program, so any other vertex shader skips the
  // draw.
  if (st.vertexShader->program() != ShaderProgram::PassThroughVertex) return;
  const bool strip = st.topology == D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP;
  if (!strip && st.topology != D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST) return;

  // A fill pending on the target is made around the triangles, unless the
  // draw reads the target (blending, a write mask).
  const bool readsTarget =
      st.blend && (st.blend->value().RenderTarget[0].BlendEnable != 0 ||
                   st.blend->value().RenderTarget[0].RenderTargetWriteMask != D3D11_COLOR_WRITE_ENABLE_ALL);
  const PlaneView targetPlane =
      st.renderTarget->plane(readsTarget ? TextureImpl::Access::Write : TextureImpl::Access::Draw);
  DrawSetup setup;
  setup.target = TargetPlane{const_cast<uint8_t*>(targetPlane.base), targetPlane.pitch, targetPlane.width,
                             targetPlane.height, targetPlane.layout};
  setup.program = st.pixelShader->program();
  const D3D11_VIEWPORT& vp = st.viewport;
  // Pixels whose centre lies inside the viewport (and the target).
  setup.clipLeft = std::max(0, static_cast<int>(std::ceil(vp.TopLeftX - 0.5f)));
  setup.clipTop = std::max(0, static_cast<int>(std::ceil(vp.TopLeftY - 0.5f)));
  // Right and bottom are exclusive. With left 0.5 and width 10 the left clip is ceil(0) = 0 and
  // the right ceil(10) = 10, so pixels 0 to 9 are drawn; pixel 10 has its centre on the edge and
  // stays out.
  setup.clipRight = std::min(targetPlane.width, static_cast<int>(std::ceil(vp.TopLeftX + vp.Width - 0.5f)));
  setup.clipBottom = std::min(targetPlane.height, static_cast<int>(std::ceil(vp.TopLeftY + vp.Height - 0.5f)));
  // With no state bound, DrawSetup's own defaults remain.
  if (st.rasterizer) {
    setup.cull = st.rasterizer->value().CullMode;
    setup.frontCounterClockwise = st.rasterizer->value().FrontCounterClockwise != 0;
  }
  if (st.blend) {
    const auto& rt = st.blend->value().RenderTarget[0];
    setup.blend = BlendSetup{rt.BlendEnable != 0, rt.SrcBlend,       rt.DestBlend,
                             rt.SrcBlendAlpha,    rt.DestBlendAlpha, rt.RenderTargetWriteMask};
  }

  ProgramInputs inputs;
  for (int i = 0; i < 3; ++i)
    if (st.resources[i]) inputs.planes[i] = st.resources[i]->plane();
  // Without a sampler the platform's default state samples linearly, clamped.
  inputs.sampler.linear = true;
  if (st.samplers[0]) {
    const auto& d = st.samplers[0]->value();
    // Any filter other than this fully linear one is sampled as not linear.
    inputs.sampler = SamplerSetup{d.Filter == D3D11_FILTER_MIN_MAG_MIP_LINEAR, d.AddressU, d.AddressV};
  }
  if (st.constantBuffers[0]) {
    const auto& bytes = st.constantBuffers[0]->bytes();
    // Takes the smaller size: a short buffer leaves the tail of the constants at its initial
    // value, a long one is cut off.
    std::memcpy(&inputs.constants, bytes.data(), std::min(bytes.size(), sizeof inputs.constants));
  }
  // setup keeps only a pointer, so inputs must live until drawTriangles has returned.
  setup.inputs = &inputs;

  // The vertices, through the pass-through vertex shader and the viewport.
  const auto& vb = st.vertexBuffer->bytes();
  const VertexFormat& format = st.inputLayout->format();
  std::vector<ScreenVertex> vertices;
  vertices.reserve(vertexCount);
  for (UINT i = 0; i < vertexCount; ++i) {
    // The product is made in size_t so that it cannot wrap at 32 bits. Offset 16, stride 20,
    // startVertex 2 and i 1 give 16 + 3 * 20 = 76.
    const size_t at = st.vertexOffset + static_cast<size_t>(startVertex + i) * st.vertexStride;
    // Twelve bytes are three position floats, eight are two texture coordinates. With at 76 and
    // offsets 0 and 12 the buffer needs 96 bytes; one vertex beyond the end drops the whole draw.
    if (at + format.positionOffset + 12 > vb.size() || at + format.texcoordOffset + 8 > vb.size()) return;
    float position[3], texcoord[2];
    // Copied rather than read through a float pointer, because stride and offsets need not keep
    // the data aligned.
    std::memcpy(position, vb.data() + at + format.positionOffset, sizeof position);
    std::memcpy(texcoord, vb.data() + at + format.texcoordOffset, sizeof texcoord);
    ScreenVertex v;
    // Maps -1..1 onto the viewport, with y turned over because screen rows grow downwards. In a
    // 640 by 480 viewport at the origin, x 0.5 becomes 480 and y 0.5 becomes 120.
    v.x = (double(position[0]) + 1.0) * 0.5 * vp.Width + vp.TopLeftX;
    v.y = (1.0 - double(position[1])) * 0.5 * vp.Height + vp.TopLeftY;
    v.u = texcoord[0];
    v.v = texcoord[1];
    vertices.push_back(v);
  }
  std::vector<Triangle> triangles;
  if (strip) {
    // Odd triangles of a strip swap their first two vertices, so that every
    // triangle keeps the winding of the first.
    for (size_t i = 0; i + 2 < vertices.size(); ++i) {
      // Four vertices give two triangles: 0, 1, 2 and then 2, 1, 3.
      if (i % 2 == 0) {
        triangles.push_back(Triangle{{vertices[i], vertices[i + 1], vertices[i + 2]}});
      } else {
        triangles.push_back(Triangle{{vertices[i + 1], vertices[i], vertices[i + 2]}});
      }
    }
  } else {
    // One or two vertices left over at the end are ignored: seven vertices make two triangles.
    for (size_t i = 0; i + 2 < vertices.size(); i += 3)
      triangles.push_back(Triangle{{vertices[i], vertices[i + 1], vertices[i + 2]}});
  }
  // deferCopy must stay last in the condition below, since it acts on the target and may run only
  // once every other test has passed. If it declines, the draw goes on as usual.
  TextureImpl* targetTexture = st.renderTarget->texture();
  // A copy of a whole texture onto a target of its size, texel for texel:
  // kept until it is needed (a presenting swap chain shows the source).
  if (!readsTarget && setup.program == ShaderProgram::Copy && st.resources[0] &&
      st.resources[0]->texture() != targetTexture && st.resources[0]->slice() == 0 && st.renderTarget->slice() == 0 &&
      drawsWholeTexelCopy(setup, triangles) && targetTexture->deferCopy(*st.resources[0]->texture()))
    return;
  uint8_t texel[4];
  // texel holds a colour only when pendingFill says so; otherwise drawTriangles gets null and
  // leaves uncovered pixels alone.
  const bool fillAround = !readsTarget && targetTexture->pendingFill(texel);
  drawTriangles(setup, triangles, fillAround ? texel : nullptr);
  // The fill has now been made around the triangles. Were it still pending, the next access could
  // lay it over what was just drawn.
  if (fillAround) targetTexture->forgetFill();
}

}  // namespace platform::d3d11::detail
