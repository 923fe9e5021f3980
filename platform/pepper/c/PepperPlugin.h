/* The plug-in side: the interfaces the runtime asks a plug-in for, and the
 * three C entry points a plug-in library exports. */
#ifndef PLATFORM_PEPPER_C_PEPPERPLUGIN_H_
#define PLATFORM_PEPPER_C_PEPPERPLUGIN_H_

#include "platform/pepper/c/PepperTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PPP_INSTANCE_INTERFACE_1_1 "PPP_Instance;1.1"
typedef struct PPP_Instance_1_1 {
  /* A new instance for an embed element and its attributes (names and
   * values, a value may be null); PP_FALSE when it cannot be made. */
  PP_Bool (*DidCreate)(PP_Instance instance, uint32_t argc, const char* argn[], const char* argv[]);
  void (*DidDestroy)(PP_Instance instance);
  void (*DidChangeView)(PP_Instance instance, PP_Resource view);
  void (*DidChangeFocus)(PP_Instance instance, PP_Bool has_focus);
  PP_Bool (*HandleDocumentLoad)(PP_Instance instance, PP_Resource url_loader);
} PPP_Instance_1_1;

/* The message is the runtime's; the plug-in adds a reference to keep it. */
#define PPP_MESSAGING_INTERFACE_1_0 "PPP_Messaging;1.0"
typedef struct PPP_Messaging_1_0 {
  void (*HandleMessage)(PP_Instance instance, PP_Var message);
} PPP_Messaging_1_0;

#define PPP_INPUT_EVENT_INTERFACE_0_1 "PPP_InputEvent;0.1"
typedef struct PPP_InputEvent_0_1 {
  PP_Bool (*HandleInputEvent)(PP_Instance instance, PP_Resource input_event);
} PPP_InputEvent_0_1;

#define PPP_GRAPHICS_3D_INTERFACE_1_0 "PPP_Graphics_3D;1.0"
typedef struct PPP_Graphics3D_1_0 {
  void (*Graphics3DContextLost)(PP_Instance instance);
} PPP_Graphics3D_1_0;

/* The exports of a plug-in library, by these names. */
#define PPP_INITIALIZE_MODULE_NAME "PPP_InitializeModule"
#define PPP_SHUTDOWN_MODULE_NAME "PPP_ShutdownModule"
#define PPP_GET_INTERFACE_NAME "PPP_GetInterface"
typedef int32_t (*PP_InitializeModule_Func)(PP_Module module, PPB_GetInterface get_browser_interface);
typedef void (*PP_ShutdownModule_Func)(void);
typedef const void* (*PP_GetInterface_Func)(const char* interface_name);

#ifdef __cplusplus
}
#endif

#endif
