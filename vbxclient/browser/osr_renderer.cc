#include "vbxclient/browser/osr_renderer.h"

#include <GL/gl.h>

#include "vbxclient/browser/osr_util.h"

namespace {

// Texture s, t then position x, y, z: row 0 of the frame (the top of the page) at the top.
const float kQuad[] = {
    0.0f, 1.0f, -1.0f, -1.0f, 0.0f,  //
    1.0f, 1.0f, 1.0f,  -1.0f, 0.0f,  //
    1.0f, 0.0f, 1.0f,  1.0f,  0.0f,  //
    0.0f, 0.0f, -1.0f, 1.0f,  0.0f,
};

}  // namespace

OsrRenderer::~OsrRenderer() { Cleanup(); }

void OsrRenderer::Initialize() {
  if (initialized_) return;
  glHint(GL_POLYGON_SMOOTH_HINT, GL_NICEST);
  const uint32_t bg = settings_.background_color;
  glClearColor(float((bg >> 16) & 0xFF) / 255.0f, float((bg >> 8) & 0xFF) / 255.0f, float(bg & 0xFF) / 255.0f, 1.0f);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  GLuint id = 0;
  glGenTextures(1, &id);
  texture_id_ = id;
  glBindTexture(GL_TEXTURE_2D, texture_id_);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  initialized_ = true;
}

void OsrRenderer::Cleanup() {
  if (texture_id_ != 0) {
    GLuint id = texture_id_;
    glDeleteTextures(1, &id);
    texture_id_ = 0;
  }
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
  glPopAttrib();

  if (spin_x_ != 0) glRotatef(-spin_x_, 1.0f, 0.0f, 0.0f);
  if (spin_y_ != 0) glRotatef(-spin_y_, 0.0f, 1.0f, 0.0f);

  if (settings_.transparent) {
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_BLEND);
  }
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, texture_id_);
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
  if (rect.width <= 0 || rect.height <= 0) return;
  original_popup_rect_ = rect;
  popup_rect_ = MovePopupIntoView(rect, view_width_, view_height_);
}

void OsrRenderer::ClearPopupRects() { popup_rect_ = original_popup_rect_ = embed::Rect(); }

void OsrRenderer::OnPaint(embed::PaintElementType type, const std::vector<embed::Rect>& dirty, const void* buffer,
                          int width, int height) {
  if (!initialized_) Initialize();
  if (settings_.transparent) glEnable(GL_BLEND);
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, texture_id_);

  if (type == embed::PaintElementType::kView) {
    const int old_width = view_width_, old_height = view_height_;
    view_width_ = width;
    view_height_ = height;
    if (settings_.show_update_rect && !dirty.empty()) update_rect_ = dirty[0];
    glPixelStorei(GL_UNPACK_ROW_LENGTH, view_width_);
    const bool whole = old_width != width || old_height != height ||
                       (dirty.size() == 1 && dirty[0].x == 0 && dirty[0].y == 0 && dirty[0].width == width &&
                        dirty[0].height == height);
    if (whole) {
      glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
      glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, buffer);
    } else {
      for (const embed::Rect& r : dirty) {
        glPixelStorei(GL_UNPACK_SKIP_PIXELS, r.x);
        glPixelStorei(GL_UNPACK_SKIP_ROWS, r.y);
        glTexSubImage2D(GL_TEXTURE_2D, 0, r.x, r.y, r.width, r.height, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, buffer);
      }
    }
  } else if (type == embed::PaintElementType::kPopup && !popup_rect_.IsEmpty()) {
    const PopupUpload u = ClipPopupUpload(popup_rect_, width, height, view_width_, view_height_);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, width);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, u.skip_pixels);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, u.skip_rows);
    if (u.width > 0 && u.height > 0)
      glTexSubImage2D(GL_TEXTURE_2D, 0, u.x, u.y, u.width, u.height, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, buffer);
  }

  glDisable(GL_TEXTURE_2D);
  if (settings_.transparent) glDisable(GL_BLEND);
}
