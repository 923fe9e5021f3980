/*
 * Builds the GLSL texts and the 3D context's attribute list for the video renderer. Each shader
 * getter passes its lines through one padding helper on its first call, keeps the result in a
 * function-local static and returns a reference to it, so the text is assembled once and stays
 * valid for later callers. The vertex shader hands v_texCoord on to either fragment shader, so
 * that name and type must agree in all three texts.
 */
#include "plugins/liveplayer/StreamVideoShaders.h"

#include <initializer_list>
#include <string_view>

#include "platform/pepper/c/PepperBrowser.h"

namespace liveplayer {

namespace {

// Counts down the lines still to come so that the last one gets neither blanks nor a line feed. At
// width 36 the line "{" becomes the brace, 35 blanks and a line feed.
std::string paddedSource(std::initializer_list<std::string_view> lines, size_t width) {
  std::string text;
  size_t left = lines.size();
  for (std::string_view line : lines) {
    text += line;
    if (--left == 0) break;
    // The test also keeps the unsigned subtraction from wrapping; a line as long as the width or
    // longer goes in unpadded.
    if (line.size() < width) text.append(width - line.size(), ' ');
    text += '\n';
  }
  return text;
}

}  // namespace

const std::string& vertexShaderSource() {
  static const std::string source =
      paddedSource({"varying vec2 v_texCoord;", "attribute vec4 a_position;", "attribute vec2 a_texCoord;",
                    "void main()", "{", "    v_texCoord = a_texCoord;", "    gl_Position = a_position;", "}"},
                   kVertexShaderLineWidth);
  return source;
}

const std::string& yuvFragmentShaderSource() {
  static const std::string source = paddedSource(
      {"precision mediump float;", "varying vec2 v_texCoord;", "uniform sampler2D y_texture;",
       "uniform sampler2D u_texture;", "uniform sampler2D v_texture;", "uniform mat3 color_matrix;", "void main()", "{",
       "  vec3 yuv;", "  yuv.x = texture2D(y_texture, v_texCoord).r;", "  yuv.y = texture2D(u_texture, v_texCoord).r;",
       "  yuv.z = texture2D(v_texture, v_texCoord).r;", "  vec3 rgb = color_matrix * (yuv - vec3(0.0625, 0.5, 0.5));",
       "  gl_FragColor = vec4(rgb, 1.0);", "}"},
      kFragmentShaderLineWidth);
  return source;
}

const std::string& rgbFragmentShaderSource() {
  static const std::string source =
      paddedSource({"precision mediump float;", "varying vec2 v_texCoord;", "uniform sampler2D rgb_texture;",
                    "void main()", "{", "  gl_FragColor = texture2D(rgb_texture, v_texCoord);", "}"},
                   kFragmentShaderLineWidth);
  return source;
}

// Ten name and value pairs plus the closing NONE make 21; another attribute needs the array size
// raised by two here and in the header.
std::array<int32_t, 21> contextAttributes(int32_t width, int32_t height) {
  return {PP_GRAPHICS3DATTRIB_ALPHA_SIZE, 0,     PP_GRAPHICS3DATTRIB_BLUE_SIZE,      8,
          PP_GRAPHICS3DATTRIB_GREEN_SIZE, 8,     PP_GRAPHICS3DATTRIB_RED_SIZE,       8,
          PP_GRAPHICS3DATTRIB_DEPTH_SIZE, 0,     PP_GRAPHICS3DATTRIB_STENCIL_SIZE,   0,
          PP_GRAPHICS3DATTRIB_SAMPLES,    0,     PP_GRAPHICS3DATTRIB_SAMPLE_BUFFERS, 0,
          PP_GRAPHICS3DATTRIB_WIDTH,      width, PP_GRAPHICS3DATTRIB_HEIGHT,         height,
          PP_GRAPHICS3DATTRIB_NONE};
}

}  // namespace liveplayer
