/*
 * Opens a glTF's buffer files and copies checked byte ranges out of them or out of the GLB BIN
 * chunk. load_gltf_buffer_file comes first and fills one slot per buffer, where an empty slot
 * sends reads to the BIN chunk. A read then works out a 64-bit range, checks it against its
 * source, charges the budget and only then allocates and copies. Reads move the file position of
 * shared descriptors and change the budget, so one GltfBufferFiles must not be used by two threads
 * at once.
 */
#include "src/gltf/gltf_buffers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

#include "src/core/io_error.h"
#include "src/gltf/gltf_uri.h"

namespace vv::gltf {
namespace {

std::string os_error(int err) { return io_error_to_string(std::error_code(err, std::generic_category())); }

// Where an accessor's bytes lie: offset and length in 64 bits, or none when the sum overflows.
struct Range {
  const tinygltf::BufferView* view = nullptr;  // none: no buffer view
  uint64_t offset = 0;
  uint64_t length = 0;
  size_t element = 0;
  size_t stride = 0;
  size_t count = 0;
  bool overflow = false;
};

Range accessor_range(const GltfDocument& doc, size_t index) {
  const auto& a = doc.model.accessors.at(index);
  Range r;
  r.element = gltf_component_size(a.componentType) * gltf_component_count(a.type);
  r.stride = r.element;
  r.count = a.count;
  // Returns before count - 1 could wrap below zero. Both cases leave view null, which check_range
  // accepts as having nothing to check.
  if (a.count == 0 || a.bufferView < 0) return r;
  // Indexed without a bound check; this relies on the document having been validated.
  r.view = &doc.model.bufferViews[static_cast<size_t>(a.bufferView)];
  // A byteStride of 0, or one shorter than the element, means packed elements.
  if (r.view->byteStride >= r.element) r.stride = r.view->byteStride;
  uint64_t span = 0;
  // The last element needs no padding after it: 3 elements of 12 bytes at stride 16 span 2 x 16 +
  // 12 = 44 bytes, not 48, so a view that ends right after its data still passes.
  r.overflow = __builtin_add_overflow(uint64_t{r.view->byteOffset}, uint64_t{a.byteOffset}, &r.offset) ||
               __builtin_mul_overflow(uint64_t{r.stride}, uint64_t{a.count - 1}, &span) ||
               __builtin_add_overflow(span, uint64_t{r.element}, &r.length);
  return r;
}

const GltfBufferFile* file_of(const GltfBufferFiles& files, const tinygltf::BufferView& view) {
  const auto b = static_cast<size_t>(view.buffer);
  // A negative buffer index turns into a huge value here and ends as nullptr too.
  if (b >= files.files.size() || !files.files[b]) return nullptr;
  return &*files.files[b];
}

Status check_range(const GltfDocument& doc, const GltfBufferFiles& files, const Range& r,
                   const AccessorReadTexts& texts) {
  if (!r.view) return {};
  uint64_t end = 0;
  // If either sum overflows, end means nothing, so past is tested before end wherever the two are
  // used.
  const bool past = r.overflow || __builtin_add_overflow(r.offset, r.length, &end);
  if (const GltfBufferFile* f = file_of(files, *r.view)) {
    // Compares with the size taken at open; a range ending exactly at the end of the file passes.
    if (past || end > f->size()) return fail(fmt::format(fmt::runtime(texts.read_failed), kShortRead));
    return {};
  }
  if (!doc.glb_bin) return fail(std::string(texts.missing_bin));
  if (past || end > doc.glb_bin->size()) return fail(std::string(texts.out_of_bounds));
  return {};
}

// Reads the checked range from its buffer file or the BIN chunk into `out`.
Status read_range(const GltfDocument& doc, const GltfBufferFiles& files, const Range& r,
                  const AccessorReadTexts& texts, std::vector<uint8_t>& out) {
  // A range without a view passes this check but is dereferenced right below, so callers must hand
  // in one that has a view.
  if (auto ok = check_range(doc, files, r, texts); !ok) return ok;
  if (const GltfBufferFile* f = file_of(files, *r.view)) {
    if (::lseek(f->fd(), static_cast<off_t>(r.offset), SEEK_SET) < 0)
      return fail(fmt::format(fmt::runtime(texts.seek_failed), os_error(errno)));
    out.resize(r.length);
    size_t got = 0;
    // One read may return less than asked for, and Linux caps a single call just under 2 GiB, so
    // the loop goes on until the range is full.
    while (got < r.length) {
      const ssize_t n = ::read(f->fd(), out.data() + got, r.length - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return fail(fmt::format(fmt::runtime(texts.read_failed), os_error(errno)));
      // End of file inside a checked range means that the file shrank after it was opened.
      if (n == 0) return fail(fmt::format(fmt::runtime(texts.read_failed), kShortRead));
      got += static_cast<size_t>(n);
    }
    return {};
  }
  const auto* begin = doc.glb_bin->data() + r.offset;
  out.assign(begin, begin + r.length);
  return {};
}

}  // namespace

Result<GltfBufferFile> GltfBufferFile::open(const std::filesystem::path& path) {
  // Non-blocking, so that a FIFO planted under the buffer's name cannot stall the open.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return fail(os_error(errno));
  struct stat st {};
  // Asks the open descriptor, not the path, so the type and size belong to the very file that will
  // be read.
  if (::fstat(fd, &st) != 0) {
    // Saved first, because close may overwrite errno.
    const int err = errno;
    ::close(fd);
    return fail(os_error(err));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return fail(S_ISDIR(st.st_mode) ? os_error(EISDIR) : std::string("not a regular file"));
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return GltfBufferFile(fd, static_cast<uint64_t>(st.st_size));
}

// The moved-from object is left with -1, which its destructor skips, so the descriptor is closed
// once.
GltfBufferFile::GltfBufferFile(GltfBufferFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(other.size_) {}

GltfBufferFile& GltfBufferFile::operator=(GltfBufferFile&& other) noexcept {
  // Without this test, a self-move would close the descriptor and then lose it.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    size_ = other.size_;
  }
  return *this;
}

GltfBufferFile::~GltfBufferFile() {
  if (fd_ >= 0) ::close(fd_);
}

Result<GltfBufferFiles> load_gltf_buffer_file(const GltfDocument& doc, const std::filesystem::path& dir,
                                              const GltfBudget& budget) {
  GltfBufferFiles out{{}, 0, GltfAllowance(budget)};
  out.files.reserve(doc.model.buffers.size());
  for (size_t b = 0; b < doc.model.buffers.size(); ++b) {
    const auto& buffer = doc.model.buffers[b];
    // A buffer with no recorded length counts as 0 bytes, which passes both length checks below.
    const uint64_t declared = b < doc.buffer_lengths.size() ? doc.buffer_lengths[b] : 0;
    if (buffer.uri.empty()) {
      if (doc.glb_bin && declared > doc.glb_bin->size())
        return fail(fmt::format("GLB buffer of {} bytes is longer than its BIN chunk of {}", declared,
                                doc.glb_bin->size()));
      // The empty slot keeps files[b] in step with buffer b. With no BIN chunk this still
      // succeeds, and the failure comes at the first accessor that uses the buffer.
      out.files.emplace_back();
      continue;
    }
    const auto path = resolve_gltf_uri(dir, buffer.uri);
    if (!path)
      return fail(fmt::format("Failed opening glTF buffer {}: not a file inside the glTF's folder",
                              (dir / buffer.uri).lexically_normal().string()));
    auto file = GltfBufferFile::open(*path);
    // On any failure out is destroyed, which closes the files opened so far.
    if (!file) return fail(fmt::format("Failed opening glTF buffer {}: {}", path->string(), file.error()));
    if (declared > file->size())
      return fail(fmt::format("Failed opening glTF buffer {}: buffer of {} bytes is longer than the file's {}",
                              path->string(), declared, file->size()));
    out.files.emplace_back(std::move(*file));
  }
  return out;
}

Status check_gltf_accessor_range(const GltfDocument& doc, const GltfBufferFiles& files, size_t accessor,
                                 const AccessorReadTexts& texts) {
  return check_range(doc, files, accessor_range(doc, accessor), texts);
}

Result<GltfAccessorBytes> gltf_accessor_bytes(const GltfDocument& doc, GltfBufferFiles& files, size_t accessor,
                                              const AccessorReadTexts& texts) {
  const Range r = accessor_range(doc, accessor);
  GltfAccessorBytes out;
  out.stride = r.stride;
  // An empty accessor succeeds without its view being looked at or anything being charged.
  if (r.count == 0) return out;
  if (!r.view) {
    if (auto ok = files.budget.take_bytes(uint64_t{r.count} * r.element); !ok) return fail(ok.error());
    // glTF defines an accessor without a buffer view as all zeros, so zero bytes are made up here,
    // packed at the element size.
    out.bytes.assign(r.count * r.element, 0);
    return out;
  }
  // Checked before the budget take, so that a bad range is reported as a read error and does not
  // become a lasting budget refusal.
  if (auto ok = check_range(doc, files, r, texts); !ok) return fail(ok.error());
  if (auto ok = files.budget.take_bytes(r.length); !ok) return fail(ok.error());
  // Counts reads that reach a buffer, including ones that fail below; zero-filled and empty
  // accessors are not counted.
  ++files.accessor_reads;
  if (auto ok = read_range(doc, files, r, texts, out.bytes); !ok) return fail(ok.error());
  return out;
}

Result<std::vector<uint8_t>> gltf_buffer_view_bytes(const GltfDocument& doc, GltfBufferFiles& files, size_t view,
                                                    uint64_t max_bytes) {
  Range r;
  // Takes the view's whole byteLength; element, stride and count stay 0, since neither the check
  // nor the read uses them.
  r.view = &doc.model.bufferViews.at(view);
  r.offset = r.view->byteOffset;
  r.length = r.view->byteLength;
  // The caller's own limit is tested before the budget, so a view over it fails alone and later
  // reads can still succeed.
  if (r.length > max_bytes) return fail(fmt::format("buffer view larger than {} bytes", max_bytes));
  if (auto ok = check_range(doc, files, r, kBufferReadTexts); !ok) return fail(ok.error());
  if (auto ok = files.budget.take_bytes(r.length); !ok) return fail(ok.error());
  std::vector<uint8_t> out;
  if (auto ok = read_range(doc, files, r, kBufferReadTexts, out); !ok) return fail(ok.error());
  return out;
}

}  // namespace vv::gltf
