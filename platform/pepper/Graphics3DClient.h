// The mix-in of an instance that draws with a 3D context: it hears of the
// context's loss. Constructing one registers "PPP_Graphics_3D;1.0" with the
// current module, so the runtime finds the interface once such an instance
// exists.
#pragma once

namespace pp {

class Instance;

class Graphics3DClient {
 public:
  explicit Graphics3DClient(Instance* instance);
  virtual ~Graphics3DClient() = default;

  virtual void Graphics3DContextLost() = 0;
};

}  // namespace pp
