/*
 * Hands out the presenter's layers through one shared slot: an installed maker decides what is
 * returned, otherwise a new RkVideoLayerD3D11 is.
 */
#include "media/d3d11renderer/RkVideoLayerFactoryD3D11.h"

#include <mutex>
#include <new>

#include "media/d3d11renderer/RkVideoLayerD3D11.h"

namespace {

struct LayerMaker {
  std::mutex mutex;
  RkVideoLayerMakerD3D11 maker;
};

LayerMaker& layerMaker() {
  static LayerMaker m;
  return m;
}

}  // namespace

IRkVideoLayerD3D11* rkMakeVideoLayerD3D11(IRkVideoDevice* videoDevice) {
  LayerMaker& m = layerMaker();
  // The lock stays held while the maker runs, so a maker must not call either function here.
  std::lock_guard lock(m.mutex);
  if (m.maker) return m.maker(videoDevice);
  return new (std::nothrow) RkVideoLayerD3D11(videoDevice);
}

void rkSetVideoLayerMakerForTesting(RkVideoLayerMakerD3D11 maker) {
  LayerMaker& m = layerMaker();
  std::lock_guard lock(m.mutex);
  m.maker = std::move(maker);
}
