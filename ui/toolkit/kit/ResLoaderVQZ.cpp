#include "ui/toolkit/kit/ResLoaderVQZ.h"

#include "ui/toolkit/package/PackageFormat.h"

namespace Plenko {

namespace pr = platform::resource;

ResLoaderVQZ::ResLoaderVQZ(pr::HMODULE instance) {
  pr::HRSRC resource = pr::FindResourceW(instance, pr::MAKEINTRESOURCEW(kResourceId), kResourceType);
  if (!resource) return;
  pr::HGLOBAL loaded = pr::LoadResource(instance, resource);
  const uint32_t size = pr::SizeofResource(instance, resource);
  if (!loaded || size == 0) return;
  // The module keeps the bytes mapped while it is loaded, so they outlive
  // the package opened over them.
  package_ = zp::OpenMemoryPackage(pr::LockResource(loaded), size);
}

bool ResLoaderVQZ::Load(const char16_t* path, UiLib::TResourceBufferUI& buffer) {
  if (!package_ || !path) return false;
  uint32_t size = 0, stored = 0;
  if (!package_->GetFileInfoByName(path, &size, &stored, nullptr, nullptr, nullptr)) return false;
  // No file of `stored` bytes holds more than this: a larger size is a lie,
  // refused before the buffer is sized for it.
  if (size > zp::InflationBound(stored) || !buffer.Resize(size)) return false;
  zp::IReadFile* file = package_->OpenFile(path);
  if (!file) return false;
  const uint32_t read = file->Read(buffer.GetData(), size);
  package_->CloseFile(file);
  return read == size;
}

}  // namespace Plenko
