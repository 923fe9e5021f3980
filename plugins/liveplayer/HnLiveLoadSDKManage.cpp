/*
 * Finds the folder this code was loaded from, loads the streaming library from there and looks up
 * its entry points. The manager is a process-wide object whose constructor settles the adapter log
 * before any load is tried. loadPeloraPlugin must succeed before an adapter is constructed,
 * because the adapters ask isLoadDll and then take the create and destroy entries from here. The
 * entries are kept as a complete set or not at all.
 */
#include "plugins/liveplayer/HnLiveLoadSDKManage.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cinttypes>
#include <string>

#include "plugins/liveplayer/AdapterLog.h"
#include "plugins/liveplayer/AppDataFolder.h"

namespace liveplayer {

namespace {

// The folder of the file this code was loaded from, as it was loaded (a
// link is not followed), with its final slash; empty when unknown.
std::string ownModuleFolder() {
  // The address of this very function identifies the module that contains it, so the answer is the
  // plug-in's file and not the host program's.
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&ownModuleFolder), &info) == 0 || !info.dli_fname) return std::string();
  const std::string path = info.dli_fname;
  // "/opt/app/plug.so" gives "/opt/app/"; a name without a slash gives an empty text, which makes
  // loadPeloraPlugin fail.
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The caller picks the function type and nothing here checks it, so Entry must match the library's
// real signature; a missing name is expected to come back as null.
template <typename Entry>
Entry resolve(platform::module::ModuleHandle library, const char* name) {
  return reinterpret_cast<Entry>(platform::module::GetProcAddress(library, name));
}

}  // namespace

std::shared_ptr<HnLiveLoadSDKManage> HnLiveLoadSDKManage::getInstance() {
  // Built with new because the constructor is private and std::make_shared could not reach it.
  static const std::shared_ptr<HnLiveLoadSDKManage> manager(new HnLiveLoadSDKManage());
  return manager;
}

HnLiveLoadSDKManage::HnLiveLoadSDKManage() {
  const std::string appData = appDataFolder();
  // Only the existence of the marker counts, not its content; an unknown folder leaves the log as
  // it is.
  if (!appData.empty() && ::access(adapterLogMarkerPath(appData).c_str(), F_OK) == 0) turnAdapterLogOn();
  if (adapterLogOn()) {
    writeAdapterLog(kAdapterLogInfo, "HnLiveLoadSDKManage", "HnLiveLoadSDKManage::HnLiveLoadSDKManage", __LINE__,
                    "###############################我是分隔符#################################");
  }
}

bool HnLiveLoadSDKManage::loadPeloraPlugin() {
  if (library_) return true;
  const std::string folder = ownModuleFolder();
  if (folder.empty()) return false;
  // Used for the log line only; the load gets the library name and the folder without its final
  // slash.
  const std::string path = folder + platform::module::libraryFileName(kPeloraLibraryName);
  // Only the given folder is searched (platform::module), so a library of
  // the same name on the loader's search path is never picked up.
  library_ = platform::module::LoadLibraryFrom(kPeloraLibraryName, folder.substr(0, folder.size() - 1));
  const std::string error = library_ ? std::string() : platform::module::lastLoadError();
  ADAPTER_LOG("loadPeloraPlugin m_hPeloraSDK:0x%08" PRIXPTR ", error:%s, path:%s",
              reinterpret_cast<uintptr_t>(library_), error.c_str(), path.c_str());
  if (!library_) return false;

  createPusher_ = resolve<CreateHnLivePusher2Fn>(library_, kCreateHnLivePusher2Name);
  destroyPusher_ = resolve<DestroyHnLivePusher2Fn>(library_, kDestroyHnLivePusher2Name);
  createPlayer_ = resolve<CreateHnLivePlayer2Fn>(library_, kCreateHnLivePlayer2Name);
  destroyPlayer_ = resolve<DestroyHnLivePlayer2Fn>(library_, kDestroyHnLivePlayer2Name);
  setLogCompress_ = resolve<SetPeloraLogCompressEnabledFn>(library_, kSetPeloraLogCompressEnabledName);
  setLogDir_ = resolve<SetPeloraLogDirPathFn>(library_, kSetPeloraLogDirPathName);
  // Compression is switched on only once all six entries are present.
  if (createPusher_ && destroyPusher_ && createPlayer_ && destroyPlayer_ && setLogCompress_ && setLogDir_) {
    setLogCompress_(1);
    return true;
  }
  // Clearing all of them keeps an adapter from creating an object it could not destroy.
  createPusher_ = nullptr;
  destroyPusher_ = nullptr;
  createPlayer_ = nullptr;
  destroyPlayer_ = nullptr;
  setLogCompress_ = nullptr;
  setLogDir_ = nullptr;
  return false;
}

bool HnLiveLoadSDKManage::isLoadDll() const {
  const bool loaded = library_ && createPusher_ && destroyPusher_ && createPlayer_ && destroyPlayer_;
  ADAPTER_LOG(" HnLiveLoadSDKManage isLoadDll bRet:%d", loaded ? 1 : 0);
  return loaded;
}

}  // namespace liveplayer
