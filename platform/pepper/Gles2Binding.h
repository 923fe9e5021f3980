// OpenGL ES 2 for a plug-in: the runtime's GL table and the context the
// calls of a thread draw into.
#pragma once

#include "platform/pepper/c/PepperGles2.h"
#include "platform/pepper/c/PepperTypes.h"

namespace pp::gles2 {

// Binds the runtime's "PPB_OpenGLES2;1.0" table; false when it is not offered.
bool Initialize(PPB_GetInterface getInterface);
// The bound table, or null.
const PPB_OpenGLES2_1_0* Table();
// The context this thread's calls draw into (0: none).
void SetCurrentContext(PP_Resource context);
PP_Resource CurrentContext();

}  // namespace pp::gles2
