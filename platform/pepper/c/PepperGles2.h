/* OpenGL ES 2 through the runtime: each call names the 3D context it draws
 * into first, so a plug-in links no GL library of its own. Only the calls a
 * video renderer needs. The types are GL's, spelt as C types (GLenum and
 * GLuint are unsigned int, GLint and GLsizei int, GLsizeiptr and GLintptr
 * long, GLboolean unsigned char), so that GL's own headers may be used
 * beside this one. */
#ifndef PLATFORM_PEPPER_C_PEPPERGLES2_H_
#define PLATFORM_PEPPER_C_PEPPERGLES2_H_

#include "platform/pepper/c/PepperTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The name the table is asked for and offered under; both sides use this macro, so they cannot
   drift apart. */
#define PPB_OPENGLES2_INTERFACE_1_0 "PPB_OpenGLES2;1.0"
/* The member order is part of the contract: RecordingGraphics fills its table by position.
   AttachShader, BindBuffer and BindTexture share one signature, so swapping them in one place
   would still compile and call the wrong function. */
typedef struct PPB_OpenGLES2_1_0 {
  /* Takes GL_TEXTURE0 plus the unit, unlike Uniform1i, which gives a sampler the bare unit number:
     GL_TEXTURE1 here goes with 1 there. */
  void (*ActiveTexture)(PP_Resource context, unsigned int texture);
  void (*AttachShader)(PP_Resource context, unsigned int program, unsigned int shader);
  void (*BindBuffer)(PP_Resource context, unsigned int target, unsigned int buffer);
  void (*BindTexture)(PP_Resource context, unsigned int target, unsigned int texture);
  /* Null data reserves `size` bytes without filling them. */
  void (*BufferData)(PP_Resource context, unsigned int target, long size, const void* data, unsigned int usage);
  void (*Clear)(PP_Resource context, unsigned int mask);
  void (*ClearColor)(PP_Resource context, float red, float green, float blue, float alpha);
  void (*CompileShader)(PP_Resource context, unsigned int shader);
  unsigned int (*CreateProgram)(PP_Resource context);
  unsigned int (*CreateShader)(PP_Resource context, unsigned int type);
  void (*DeleteBuffers)(PP_Resource context, int n, const unsigned int* buffers);
  void (*DeleteProgram)(PP_Resource context, unsigned int program);
  void (*DeleteShader)(PP_Resource context, unsigned int shader);
  void (*DeleteTextures)(PP_Resource context, int n, const unsigned int* textures);
  void (*DrawArrays)(PP_Resource context, unsigned int mode, int first, int count);
  void (*EnableVertexAttribArray)(PP_Resource context, unsigned int index);
  void (*GenBuffers)(PP_Resource context, int n, unsigned int* buffers);
  void (*GenTextures)(PP_Resource context, int n, unsigned int* textures);
  /* Gives -1 when the linked program has no active attribute of that name, so check before casting
     to the unsigned index the attribute calls take. */
  int (*GetAttribLocation)(PP_Resource context, unsigned int program, const char* name);
  unsigned int (*GetError)(PP_Resource context);
  void (*GetProgramInfoLog)(PP_Resource context, unsigned int program, int bufsize, int* length, char* infolog);
  void (*GetProgramiv)(PP_Resource context, unsigned int program, unsigned int pname, int* params);
  /* `bufsize` counts the closing NUL, while the length written back does not. */
  void (*GetShaderInfoLog)(PP_Resource context, unsigned int shader, int bufsize, int* length, char* infolog);
  void (*GetShaderiv)(PP_Resource context, unsigned int shader, unsigned int pname, int* params);
  int (*GetUniformLocation)(PP_Resource context, unsigned int program, const char* name);
  void (*LinkProgram)(PP_Resource context, unsigned int program);
  /* Row alignment matters for video planes: at GL's default of 4, a one-byte-per-pixel row 638
     wide is read as 640 bytes, so tightly packed rows need an alignment of 1. */
  void (*PixelStorei)(PP_Resource context, unsigned int pname, int param);
  /* A null `length` means that every string ends in a NUL. */
  void (*ShaderSource)(PP_Resource context, unsigned int shader, int count, const char* const* str, const int* length);
  void (*TexImage2D)(PP_Resource context, unsigned int target, int level, int internalformat, int width, int height,
                     int border, unsigned int format, unsigned int type, const void* pixels);
  void (*TexParameteri)(PP_Resource context, unsigned int target, unsigned int pname, int param);
  /* Replaces part of a texture that TexImage2D has already given a size; the rectangle must lie
     inside it. */
  void (*TexSubImage2D)(PP_Resource context, unsigned int target, int level, int xoffset, int yoffset, int width,
                        int height, unsigned int format, unsigned int type, const void* pixels);
  void (*Uniform1i)(PP_Resource context, int location, int x);
  /* Reads nine floats per matrix, column by column; ES 2 accepts only a false `transpose`. */
  void (*UniformMatrix3fv)(PP_Resource context, int location, int count, unsigned char transpose, const float* value);
  void (*UseProgram)(PP_Resource context, unsigned int program);
  /* With a buffer bound to GL_ARRAY_BUFFER, `ptr` is a byte offset into it and not an address. */
  void (*VertexAttribPointer)(PP_Resource context, unsigned int indx, int size, unsigned int type,
                              unsigned char normalized, int stride, const void* ptr);
  void (*Viewport)(PP_Resource context, int x, int y, int width, int height);
} PPB_OpenGLES2_1_0;

#ifdef __cplusplus
}
#endif

#endif
