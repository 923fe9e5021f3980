/* The runtime-side interfaces that the plug-in asks for by name. Every table
 * is called on the plug-in's main thread unless its comment says otherwise. */
#ifndef PLATFORM_PEPPER_C_PEPPERBROWSER_H_
#define PLATFORM_PEPPER_C_PEPPERBROWSER_H_

#include "platform/pepper/c/PepperTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PPB_CORE_INTERFACE_1_0 "PPB_Core;1.0"
typedef struct PPB_Core_1_0 {
  void (*AddRefResource)(PP_Resource resource);
  void (*ReleaseResource)(PP_Resource resource);
  /* Seconds on a monotonic scale. */
  double (*GetTimeTicks)(void);
  /* Any thread: queues the callback for the main thread, to run with
   * `result` once at least `delay_in_milliseconds` have passed. */
  void (*CallOnMainThread)(int32_t delay_in_milliseconds, PP_CompletionCallback callback, int32_t result);
  PP_Bool (*IsMainThread)(void);
} PPB_Core_1_0;

/* Any thread: the message goes to the page; the caller keeps its reference. */
#define PPB_MESSAGING_INTERFACE_1_0 "PPB_Messaging;1.0"
#define PPB_MESSAGING_INTERFACE_1_2 "PPB_Messaging;1.2"
typedef struct PPB_Messaging_1_0 {
  void (*PostMessage)(PP_Instance instance, PP_Var message);
} PPB_Messaging_1_0;
/* The later version; of its members only posting belongs to this subset. */
typedef struct PPB_Messaging_1_2 {
  void (*PostMessage)(PP_Instance instance, PP_Var message);
} PPB_Messaging_1_2;

/* Any thread: a line on the page's console. */
#define PPB_CONSOLE_INTERFACE_1_0 "PPB_Console;1.0"
typedef struct PPB_Console_1_0 {
  void (*Log)(PP_Instance instance, PP_LogLevel level, PP_Var value);
} PPB_Console_1_0;

/* Any thread. */
#define PPB_VAR_INTERFACE_1_2 "PPB_Var;1.2"
typedef struct PPB_Var_1_2 {
  void (*AddRef)(PP_Var var);
  void (*Release)(PP_Var var);
  /* A new string (one reference) from UTF-8 bytes, which need no NUL. */
  PP_Var (*VarFromUtf8)(const char* data, uint32_t len);
  /* The UTF-8 bytes of a string, valid while the string lives; null and a
   * length of 0 for anything else. */
  const char* (*VarToUtf8)(PP_Var var, uint32_t* len);
} PPB_Var_1_2;

/* Any thread. Keys are string variables. */
#define PPB_VAR_DICTIONARY_INTERFACE_1_0 "PPB_VarDictionary;1.0"
typedef struct PPB_VarDictionary_1_0 {
  PP_Var (*Create)(void);
  /* A new reference to the value, or undefined when the key is absent. */
  PP_Var (*Get)(PP_Var dict, PP_Var key);
  /* The dictionary takes its own reference to the value. */
  PP_Bool (*Set)(PP_Var dict, PP_Var key, PP_Var value);
  void (*Delete)(PP_Var dict, PP_Var key);
  PP_Bool (*HasKey)(PP_Var dict, PP_Var key);
} PPB_VarDictionary_1_0;

/* What an element looks like at a change of view. */
#define PPB_VIEW_INTERFACE_1_0 "PPB_View;1.0"
typedef struct PPB_View_1_0 {
  PP_Bool (*IsView)(PP_Resource resource);
  PP_Bool (*GetRect)(PP_Resource view, PP_Rect* rect);
  PP_Bool (*GetClipRect)(PP_Resource view, PP_Rect* clip);
} PPB_View_1_0;

#define PPB_INSTANCE_INTERFACE_1_0 "PPB_Instance;1.0"
typedef struct PPB_Instance_1_0 {
  /* Makes a 3D context the element's picture (0 unbinds). */
  PP_Bool (*BindGraphics)(PP_Instance instance, PP_Resource device);
  PP_Bool (*IsFullFrame)(PP_Instance instance);
} PPB_Instance_1_0;

/* 3D context attributes (an attribute list is name, value pairs ended by
 * PP_GRAPHICS3DATTRIB_NONE). The numbers are EGL's, which a host on EGL can
 * pass through. */
#define PP_GRAPHICS3DATTRIB_ALPHA_SIZE 0x3021
#define PP_GRAPHICS3DATTRIB_BLUE_SIZE 0x3022
#define PP_GRAPHICS3DATTRIB_GREEN_SIZE 0x3023
#define PP_GRAPHICS3DATTRIB_RED_SIZE 0x3024
#define PP_GRAPHICS3DATTRIB_DEPTH_SIZE 0x3025
#define PP_GRAPHICS3DATTRIB_STENCIL_SIZE 0x3026
#define PP_GRAPHICS3DATTRIB_SAMPLES 0x3031
#define PP_GRAPHICS3DATTRIB_SAMPLE_BUFFERS 0x3032
#define PP_GRAPHICS3DATTRIB_NONE 0x3038
#define PP_GRAPHICS3DATTRIB_HEIGHT 0x3056
#define PP_GRAPHICS3DATTRIB_WIDTH 0x3057

#define PPB_GRAPHICS_3D_INTERFACE_1_0 "PPB_Graphics3D;1.0"
typedef struct PPB_Graphics3D_1_0 {
  /* A new context (one reference), or 0. */
  PP_Resource (*Create)(PP_Instance instance, PP_Resource share_context, const int32_t attrib_list[]);
  PP_Bool (*IsGraphics3D)(PP_Resource resource);
  int32_t (*ResizeBuffers)(PP_Resource context, int32_t width, int32_t height);
  /* Shows what was drawn; PP_OK_COMPLETIONPENDING, and the callback runs on
   * the main thread once the swap is done. */
  int32_t (*SwapBuffers)(PP_Resource context, PP_CompletionCallback callback);
  int32_t (*GetError)(PP_Resource context);
} PPB_Graphics3D_1_0;

#ifdef __cplusplus
}
#endif

#endif
