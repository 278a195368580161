/*
 * Uploads browser frames into one texture and puts that texture on the window. OnPaint writes the
 * changed parts and gathers them into one damage rectangle, which Show consumes and clears. Show
 * either copies just the damage out through a framebuffer object or has Render draw the full
 * scene, then presents once. The partial path relies on the back buffer still holding the previous
 * picture, so a resize, a swap or a fully drawn frame forces a whole copy next. Until a view frame
 * has arrived there is nothing to draw, and both Render and Show return at once.
 */
#include "vbxclient/browser/osr_renderer.h"

#include <gdk/gdk.h>

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glx.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "vbxclient/browser/osr_util.h"

namespace {

using CopySubBuffer = void (*)(Display*, GLXDrawable, int, int, int, int);

// The smallest rectangle holding both (either may be empty).
embed::Rect Union(const embed::Rect& a, const embed::Rect& b) {
  // An empty rectangle must not take part in the minimum, or its zero origin would stretch the
  // result to the top left corner.
  if (a.IsEmpty()) return b;
  if (b.IsEmpty()) return a;
  const int left = std::min(a.x, b.x), top = std::min(a.y, b.y);
  // The gap between the two is included: {0,0,10,10} and {20,5,10,10} give {0,0,30,15}.
  const int right = std::max(a.x + a.width, b.x + b.width), bottom = std::max(a.y + a.height, b.y + b.height);
  return {left, top, right - left, bottom - top};
}

embed::Rect ClipTo(const embed::Rect& r, int width, int height) {
  const int left = std::max(r.x, 0), top = std::max(r.y, 0);
  // The right and bottom edges come from the unclipped origin, so cutting the left side also
  // shrinks the width: x -5 with width 20 becomes x 0 with width 15.
  const int right = std::min(r.x + r.width, width), bottom = std::min(r.y + r.height, height);
  if (right <= left || bottom <= top) return {};
  return {left, top, right - left, bottom - top};
}

bool HasWord(const char* list, const char* word) {
  // The added spaces make only whole words match, so an extension whose name merely begins with
  // the wanted one is not found.
  return list && (" " + std::string(list) + " ").find(" " + std::string(word) + " ") != std::string::npos;
}

// Texture s, t then position x, y, z: row 0 of the frame (the top of the page) at the top.
const float kQuad[] = {
    0.0f, 1.0f, -1.0f, -1.0f, 0.0f,  //
    1.0f, 1.0f, 1.0f,  -1.0f, 0.0f,  //
    1.0f, 0.0f, 1.0f,  1.0f,  0.0f,  //
    0.0f, 0.0f, -1.0f, 1.0f,  0.0f,
};

}  // namespace

bool TakeGLContext(void* display, unsigned long drawable, void* context) {
  // The drawable is compared too, because the same context may be current on another window.
  if (glXGetCurrentContext() == GLXContext(context) && glXGetCurrentDrawable() == drawable) return true;
  gdk_gl_context_clear_current();
  return glXMakeCurrent(static_cast<Display*>(display), drawable, GLXContext(context));
}

void ReleaseGLContext(void* display, void* context) {
  // A different context that has become current in the meantime is left alone.
  if (context && glXGetCurrentContext() == GLXContext(context))
    glXMakeCurrent(static_cast<Display*>(display), None, nullptr);
}

OsrRenderer::~OsrRenderer() { Cleanup(); }

void OsrRenderer::Initialize() {
  if (initialized_) return;
  glHint(GL_POLYGON_SMOOTH_HINT, GL_NICEST);
  const uint32_t bg = settings_.background_color;
  // The color is split into red, green and blue bytes; its alpha byte is not used and the clear is
  // opaque. 0xFFFF8000 gives 1.0, about 0.5 and 0.0.
  glClearColor(float((bg >> 16) & 0xFF) / 255.0f, float((bg >> 8) & 0xFF) / 255.0f, float(bg & 0xFF) / 255.0f, 1.0f);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  GLuint id = 0;
  glGenTextures(1, &id);
  texture_id_ = id;
  glBindTexture(GL_TEXTURE_2D, texture_id_);
  // The texture has no mipmaps, and GL's default minifying filter needs them: without this setting
  // the texture would be incomplete and not be sampled.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  // Texels are multiplied by the current color. GL starts with white, which leaves the page
  // unchanged, so drawing code must restore the color after changing it.
  glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  // Framebuffer objects came with GL 3.0.
  const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  // atoi reads the major number up to the dot, so "4.6" gives 4. Otherwise framebuffer_ stays 0
  // and Show draws through Render.
  if (version && std::atoi(version) >= 3) {
    GLuint fb = 0;
    glGenFramebuffers(1, &fb);
    framebuffer_ = fb;
  }
  initialized_ = true;
}

void OsrRenderer::Cleanup() {
  if (texture_id_ != 0) {
    GLuint id = texture_id_;
    glDeleteTextures(1, &id);
    texture_id_ = 0;
  }
  if (framebuffer_ != 0) {
    GLuint fb = framebuffer_;
    glDeleteFramebuffers(1, &fb);
    framebuffer_ = 0;
  }
  texture_width_ = texture_height_ = 0;
  framebuffer_checked_ = false;
  back_kept_ = false;
}

void OsrRenderer::Render() {
  if (view_width_ == 0 || view_height_ == 0) return;
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glViewport(0, 0, view_width_, view_height_);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();

  // The gradient behind the page: red at the bottom, blue at the top.
  glPushAttrib(GL_ALL_ATTRIB_BITS);
  glBegin(GL_QUADS);
  glColor4f(1.0f, 0.0f, 0.0f, 1.0f);
  glVertex2f(-1.0f, -1.0f);
  glVertex2f(1.0f, -1.0f);
  glColor4f(0.0f, 0.0f, 1.0f, 1.0f);
  glVertex2f(1.0f, 1.0f);
  glVertex2f(-1.0f, 1.0f);
  glEnd();
  // Brings back the color from before the gradient; without it the last blue would tint the page
  // texture.
  glPopAttrib();

  // Applied after the gradient, so only the page turns and the backdrop stays still.
  if (spin_x_ != 0) glRotatef(-spin_x_, 1.0f, 0.0f, 0.0f);
  if (spin_y_ != 0) glRotatef(-spin_y_, 0.0f, 1.0f, 0.0f);

  if (settings_.transparent) {
    // These factors are for colors already multiplied by their alpha: the page is added as it is
    // and the gradient shows through by one minus alpha.
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_BLEND);
  }
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, texture_id_);
  // Stride 0 means tightly packed vertices, five floats each: two for the texture, three for the
  // position.
  glInterleavedArrays(GL_T2F_V3F, 0, kQuad);
  glDrawArrays(GL_QUADS, 0, 4);
  glDisable(GL_TEXTURE_2D);
  if (settings_.transparent) glDisable(GL_BLEND);

  if (settings_.show_update_rect && !update_rect_.IsEmpty()) {
    const OutlineBox box = UpdateOutline(update_rect_);
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    // Maps one unit to one view pixel with y growing downwards, so the box can be given in page
    // coordinates. The fresh matrix also keeps the rotation off the outline.
    glOrtho(0, view_width_, view_height_, 0, 0, 1);
    glLineWidth(1);
    glColor3f(1.0f, 0.0f, 0.0f);
    glBegin(GL_LINE_STRIP);
    glVertex2i(box.left, box.top);
    glVertex2i(box.right, box.top);
    glVertex2i(box.right, box.bottom);
    glVertex2i(box.left, box.bottom);
    glVertex2i(box.left, box.top);
    glEnd();
    glPopMatrix();
    glPopAttrib();
  }
}

void OsrRenderer::OnPopupShow(bool show) {
  if (!show) ClearPopupRects();
}

void OsrRenderer::OnPopupSize(const embed::Rect& rect) {
  // An empty size is ignored and the previous place stays valid.
  if (rect.width <= 0 || rect.height <= 0) return;
  original_popup_rect_ = rect;
  popup_rect_ = MovePopupIntoView(rect, view_width_, view_height_);
}

// An empty popup_rect_ also makes OnPaint ignore popup pictures until a new size arrives.
void OsrRenderer::ClearPopupRects() { popup_rect_ = original_popup_rect_ = embed::Rect(); }

void OsrRenderer::OnPaint(embed::PaintElementType type, const std::vector<embed::Rect>& dirty, const void* buffer,
                          int width, int height) {
  if (!initialized_) Initialize();
  if (settings_.transparent) glEnable(GL_BLEND);
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, texture_id_);

  if (type == embed::PaintElementType::kView) {
    view_width_ = width;
    view_height_ = height;
    if (settings_.show_update_rect && !dirty.empty()) update_rect_ = dirty[0];
    // Rows in the buffer are as long as the full frame, which lets a smaller rectangle be read
    // straight out of it.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, view_width_);
    // A new size gives the texture new storage; a whole frame of the same size is written
    // into the storage it has.
    const bool resized = texture_width_ != width || texture_height_ != height;
    const bool whole = resized || (dirty.size() == 1 && dirty[0].x == 0 && dirty[0].y == 0 &&
                                   dirty[0].width == width && dirty[0].height == height);
    if (resized) {
      // An earlier partial upload leaves its skips set in the context; a whole frame must be read
      // from the buffer's first pixel.
      glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
      glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, buffer);
      texture_width_ = width;
      texture_height_ = height;
      // The framebuffer object has to be tested again with the new storage, and the back buffer no
      // longer matches the picture.
      framebuffer_checked_ = false;
      back_kept_ = false;
      damage_ = {0, 0, width, height};
    } else if (whole) {
      glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
      glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
      glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, buffer);
      damage_ = {0, 0, width, height};
    } else {
      for (const embed::Rect& dirty_rect : dirty) {
        // A rectangle reaching past the frame uploads the part inside it.
        const embed::Rect r = ClipTo(dirty_rect, width, height);
        if (r.IsEmpty()) continue;
        damage_ = Union(damage_, r);
        // The skips point at the rectangle's first pixel in the frame: for x 10, y 20 in a frame
        // 800 wide that is pixel 20 * 800 + 10 = 16010.
        glPixelStorei(GL_UNPACK_SKIP_PIXELS, r.x);
        glPixelStorei(GL_UNPACK_SKIP_ROWS, r.y);
        glTexSubImage2D(GL_TEXTURE_2D, 0, r.x, r.y, r.width, r.height, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, buffer);
      }
    }
  } else if (type == embed::PaintElementType::kPopup && !popup_rect_.IsEmpty()) {
    const PopupUpload u = ClipPopupUpload(popup_rect_, width, height, view_width_, view_height_);
    // The popup's buffer holds only the popup, so its own width is the row length. It is written
    // over the view's pixels in the same texture.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, width);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, u.skip_pixels);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, u.skip_rows);
    if (u.width > 0 && u.height > 0) {
      glTexSubImage2D(GL_TEXTURE_2D, 0, u.x, u.y, u.width, u.height, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, buffer);
      damage_ = Union(damage_, {u.x, u.y, u.width, u.height});
    }
  }

  glDisable(GL_TEXTURE_2D);
  if (settings_.transparent) glDisable(GL_BLEND);
}

void OsrRenderer::Show(int window_width, int window_height) {
  if (view_width_ == 0 || view_height_ == 0) return;
  Display* display = glXGetCurrentDisplay();
  const GLXDrawable drawable = glXGetCurrentDrawable();
  if (!display || !drawable) return;
  if (!present_checked_) {
    present_checked_ = true;
    // The extension list is asked first because glXGetProcAddressARB may return a non-null pointer
    // even for a function the display does not support.
    if (HasWord(glXQueryExtensionsString(display, DefaultScreen(display)), "GLX_MESA_copy_sub_buffer"))
      copy_sub_buffer_ = reinterpret_cast<void*>(
          glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXCopySubBufferMESA")));
  }
  if (framebuffer_ != 0 && !framebuffer_checked_) {
    framebuffer_checked_ = true;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_id_, 0);
    framebuffer_complete_ = glCheckFramebufferStatus(GL_READ_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  }
  const auto copy_sub_buffer = reinterpret_cast<CopySubBuffer>(copy_sub_buffer_);
  if (copy_sub_buffer && (window_width != drawable_width_ || window_height != drawable_height_)) {
    // Mesa's software drawable learns the window's size when first drawn to and again only
    // after a swap, and it presents a part as asked, inside its buffer or not: a swap first,
    // so that this frame is drawn and presented whole in a buffer of the window's size.
    glXSwapBuffers(display, drawable);
    drawable_width_ = window_width;
    drawable_height_ = window_height;
    back_kept_ = false;
  }
  // A straight copy can neither blend, turn, scale nor draw the outline, so each of these sends
  // the frame through Render.
  const bool plain = framebuffer_complete_ && !settings_.transparent && spin_x_ == 0 && spin_y_ == 0 &&
                     !settings_.show_update_rect && view_width_ == window_width && view_height_ == window_height;
  // Without a kept back buffer the pixels outside the damage are undefined, so the whole view is
  // copied.
  if (!plain || !back_kept_) damage_ = {0, 0, view_width_, view_height_};
  embed::Rect area;  // window pixels from the bottom left, as GLX counts them
  if (plain) {
    // Row 0 of the texture is the top of the window: the copy turns the rows over.
    const embed::Rect& d = damage_;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_);
    // Giving the target's y edges in reverse order flips the picture. In a view 600 high, damage
    // at y 100 with height 50 goes to rows 500 down to 450, and the area to present starts at 450.
    glBlitFramebuffer(d.x, d.y, d.x + d.width, d.y + d.height, d.x, view_height_ - d.y, d.x + d.width,
                      view_height_ - d.y - d.height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    area = {d.x, view_height_ - d.y - d.height, d.width, d.height};
  } else {
    Render();
    area = {0, 0, window_width, window_height};
  }
  damage_ = {};
  // Nothing changed since the last frame, so nothing is presented and back_kept_ keeps its value.
  if (area.IsEmpty()) return;
  if (copy_sub_buffer)
    copy_sub_buffer(display, drawable, area.x, area.y, area.width, area.height);
  else
    glXSwapBuffers(display, drawable);
  // Presenting a part leaves the back buffer intact, while its content is undefined after a swap.
  // A frame drawn by Render does not count either, since the next plain frame cannot build on it.
  back_kept_ = plain && copy_sub_buffer;
}
