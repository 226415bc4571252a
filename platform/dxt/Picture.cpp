/*
 * Loads a PNG or JPEG file into a packed Image. loadPicture opens the file and recognises the
 * format from its leading bytes. It then rewinds and passes the same stream to loadPng or
 * loadJpeg. Each decoder checks the declared size against the limits before any pixel memory is
 * allocated. It decodes into a local Image and moves that into *image only on success, so a
 * failure leaves the caller's image as it was. Every failure goes through fail, which fills *error
 * with "path: reason" when given. JPEG decoding runs in two stages around the size check, and
 * libjpeg errors jump back to the stage that raised them.
 */
#include "platform/dxt/Picture.h"

#include <jpeglib.h>
#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>

namespace dxt {

namespace {

// Lets the unique_ptr close the stream on every return path of loadPicture, including early
// failures.
struct FileCloser {
  void operator()(FILE* f) const {
    if (f) std::fclose(f);
  }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

HRESULT fail(HRESULT status, const std::string& path, const std::string& reason, std::string* error) {
  if (error) *error = path + ": " + reason;
  return status;
}

bool sizeAllowed(uint64_t w, uint64_t h) {
  // The product is taken in 64 bits. For example, 16384 x 16384 passes the side checks but is
  // 268,435,456 pixels, above the 67,108,864 of kMaxPicturePixels, so it is refused. A zero side
  // is refused too.
  return w > 0 && h > 0 && w <= kMaxPictureSide && h <= kMaxPictureSide &&
         w * h <= static_cast<uint64_t>(kMaxPicturePixels);
}

std::string sizeText(uint64_t w, uint64_t h) { return std::to_string(w) + " x " + std::to_string(h); }

HRESULT loadPng(FILE* file, const std::string& path, Image* image, std::string* error) {
  png_image png;
  // The simplified libpng reader needs a zeroed png_image with its version set before begin_read.
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_stdio(&png, file)) {
    return fail(E_FAIL, path, std::string("unreadable PNG: ") + png.message, error);
  }
  // The header has been read but no pixels yet, so an oversized picture costs no pixel allocation.
  if (!sizeAllowed(png.width, png.height)) {
    png_image_free(&png);
    return fail(E_OUTOFMEMORY, path, "picture too large (" + sizeText(png.width, png.height) + ")", error);
  }
  png.format = PNG_FORMAT_BGRA;  // bytes B, G, R, A: the 0xAARRGGBB sample, alpha not premultiplied
  Image out(static_cast<int>(png.width), static_cast<int>(png.height));
  // The row stride in bytes is width * 4, matching Image's packed rows. With sides capped at 16384
  // it fits the 32-bit type.
  if (!png_image_finish_read(&png, nullptr, out.data(), static_cast<png_int_32>(png.width * 4), nullptr)) {
    std::string reason = std::string("corrupt PNG: ") + png.message;
    png_image_free(&png);
    return fail(E_FAIL, path, reason, error);
  }
  *image = std::move(out);
  return S_OK;
}

// manager must stay the first member, because jpegErrorExit casts the err pointer, which points at
// manager, back to the whole JpegError.
struct JpegError {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

void jpegErrorExit(j_common_ptr info) {
  JpegError* e = reinterpret_cast<JpegError*>(info->err);
  // The text is formatted into the struct before jumping, so loadJpeg can still report it after
  // decodeJpeg returns false.
  info->err->format_message(info, e->message);
  std::longjmp(e->jump, 1);
}

// Warnings (a truncated stream, bad data the decoder papers over) are counted
// and make the load fail: the picture would be partly made up.
void jpegCountWarning(j_common_ptr info, int level) {
  // libjpeg passes level -1 for warnings and non-negative levels for trace messages. Only warnings
  // are counted, and trace messages are dropped silently.
  if (level < 0) ++info->err->num_warnings;
}

// Runs one stage of the decoder. The decoder state lives in plain structures
// only, so that the error jump back here skips no destructor.
bool decodeJpeg(FILE* file, uint32_t* pixels, jpeg_decompress_struct* info, JpegError* err, int stage, uint32_t* width,
                uint32_t* height) {
  // setjmp is armed on entry to each stage, so a libjpeg error in either stage returns false from
  // that stage's call.
  if (setjmp(err->jump)) return false;
  if (stage == 0) {
    jpeg_create_decompress(info);
    jpeg_stdio_src(info, file);
    jpeg_read_header(info, TRUE);
    // Requests 4 bytes per pixel in B, G, R, A order, the layout of a sample. libjpeg fills the
    // alpha byte as opaque.
    info->out_color_space = JCS_EXT_BGRA;
    *width = info->image_width;
    *height = info->image_height;
    return true;
  }
  jpeg_start_decompress(info);
  // The buffer was sized from the header dimensions. Any other output shape would make the row
  // writes below run past it.
  if (info->output_width != *width || info->output_height != *height || info->output_components != 4) {
    std::strcpy(err->message, "unexpected JPEG output format");
    return false;
  }
  while (info->output_scanline < info->output_height) {
    // Each row starts at output_scanline * width samples. For example, row 3 of a 640-wide picture
    // starts at sample 1920.
    JSAMPROW row = reinterpret_cast<JSAMPROW>(pixels + static_cast<size_t>(info->output_scanline) * *width);
    jpeg_read_scanlines(info, &row, 1);
  }
  jpeg_finish_decompress(info);
  // Warnings collected by jpegCountWarning during the whole decode turn a completed decode into a
  // failure.
  if (err->manager.num_warnings > 0) {
    std::strcpy(err->message, "damaged or truncated data");
    return false;
  }
  return true;
}

HRESULT loadJpeg(FILE* file, const std::string& path, Image* image, std::string* error) {
  jpeg_decompress_struct info;
  std::memset(&info, 0, sizeof info);
  JpegError err;
  std::memset(&err, 0, sizeof err);
  info.err = jpeg_std_error(&err.manager);
  err.manager.error_exit = jpegErrorExit;
  err.manager.emit_message = jpegCountWarning;
  uint32_t w = 0, h = 0;
  // Stage 0 reads only the header, so no pixel buffer is passed yet.
  if (!decodeJpeg(file, nullptr, &info, &err, 0, &w, &h)) {
    jpeg_destroy_decompress(&info);
    return fail(E_FAIL, path, std::string("corrupt JPEG: ") + err.message, error);
  }
  if (!sizeAllowed(w, h)) {
    jpeg_destroy_decompress(&info);
    return fail(E_OUTOFMEMORY, path, "picture too large (" + sizeText(w, h) + ")", error);
  }
  Image out(static_cast<int>(w), static_cast<int>(h));
  const bool ok = decodeJpeg(file, out.data(), &info, &err, 1, &w, &h);
  // The decompressor is destroyed on both the success and failure paths, before the status is
  // returned.
  jpeg_destroy_decompress(&info);
  if (!ok) return fail(E_FAIL, path, std::string("corrupt JPEG: ") + err.message, error);
  *image = std::move(out);
  return S_OK;
}

}  // namespace

HRESULT loadPicture(const std::string& path, Image* image, std::string* error) {
  FilePtr file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    // errno is saved at once because building the message may change it.
    const int e = errno;
    // ENOENT or ENOTDIR map to kPictureNotFound, EACCES maps to kPictureAccessDenied, and anything
    // else maps to E_FAIL.
    const HRESULT status = e == ENOENT || e == ENOTDIR ? kPictureNotFound : e == EACCES ? kPictureAccessDenied : E_FAIL;
    return fail(status, path, std::strerror(e), error);
  }
  unsigned char magic[8] = {};
  const size_t got = std::fread(magic, 1, sizeof magic, file.get());
  // Rewinding is needed because both decoders expect to read the signature bytes themselves.
  if (std::fseek(file.get(), 0, SEEK_SET) != 0) return fail(E_FAIL, path, "cannot seek", error);
  static const unsigned char kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (got == 8 && std::memcmp(magic, kPng, 8) == 0) return loadPng(file.get(), path, image, error);
  // A JPEG starts with the FF D8 start marker, followed by the FF of the next marker. A file
  // shorter than 3 bytes falls through to the refusal.
  if (got >= 3 && magic[0] == 0xFF && magic[1] == 0xD8 && magic[2] == 0xFF) {
    return loadJpeg(file.get(), path, image, error);
  }
  return fail(E_FAIL, path, "not a PNG or JPEG picture", error);
}

}  // namespace dxt
