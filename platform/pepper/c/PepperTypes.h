/* The plain types that the plug-in interfaces below pass: handles, result
 * codes, variables, completion callbacks and rectangles. Our own subset,
 * written for the live-stream plug-in and its test host; both sides are
 * built from these headers, so no layout has to match any other build. */
#ifndef PLATFORM_PEPPER_C_PEPPERTYPES_H_
#define PLATFORM_PEPPER_C_PEPPERTYPES_H_

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Handles the runtime gives out; 0 is never a valid one. */
typedef int32_t PP_Module;
typedef int32_t PP_Instance;
typedef int32_t PP_Resource;

typedef int32_t PP_Bool;
#define PP_FALSE 0
#define PP_TRUE 1

/* Result codes. PP_ERROR_FAILED (-2) is also what a plug-in's module
 * initialisation returns when it fails. */
#define PP_OK 0
#define PP_OK_COMPLETIONPENDING (-1)
#define PP_ERROR_FAILED (-2)
#define PP_ERROR_ABORTED (-3)
#define PP_ERROR_BADARGUMENT (-4)
#define PP_ERROR_BADRESOURCE (-5)
/* A 3D context that was lost draws nothing more; make a new one. */
#define PP_ERROR_CONTEXT_LOST (-50)

/* Console levels: plain log lines use PP_LOGLEVEL_LOG, errors PP_LOGLEVEL_ERROR. */
typedef enum PP_LogLevel {
  PP_LOGLEVEL_TIP = 0,
  PP_LOGLEVEL_LOG = 1,
  PP_LOGLEVEL_WARNING = 2,
  PP_LOGLEVEL_ERROR = 3
} PP_LogLevel;

/* A JavaScript value. Strings and dictionaries live in the runtime and are
 * named by an id with a reference count (PPB_Var AddRef and Release); the
 * other kinds are carried by value. */
typedef enum PP_VarType {
  PP_VARTYPE_UNDEFINED = 0,
  PP_VARTYPE_NULL = 1,
  PP_VARTYPE_BOOL = 2,
  PP_VARTYPE_INT32 = 3,
  PP_VARTYPE_DOUBLE = 4,
  PP_VARTYPE_STRING = 5,
  PP_VARTYPE_DICTIONARY = 6
} PP_VarType;

typedef struct PP_Var {
  PP_VarType type;
  union {
    PP_Bool as_bool;
    int32_t as_int;
    double as_double;
    int64_t as_id; /* strings and dictionaries */
  } value;
} PP_Var;

/* Runs once, on the thread the interface that takes it names, with a result
 * code: PP_OK or the operation's own, PP_ERROR_ABORTED when the runtime drops
 * it unrun (its user data must still be freed then). */
typedef void (*PP_CompletionCallback_Func)(void* user_data, int32_t result);
typedef struct PP_CompletionCallback {
  PP_CompletionCallback_Func func;
  void* user_data;
} PP_CompletionCallback;

typedef struct PP_Point {
  int32_t x;
  int32_t y;
} PP_Point;

typedef struct PP_Size {
  int32_t width;
  int32_t height;
} PP_Size;

typedef struct PP_Rect {
  PP_Point point;
  PP_Size size;
} PP_Rect;

/* The runtime's interface getter: an interface table by its name, or null
 * when the runtime does not offer it. */
typedef const void* (*PPB_GetInterface)(const char* interface_name);

#ifdef __cplusplus
}
#endif

#endif
