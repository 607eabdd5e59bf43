// The image family of framework commands: images in the calling page's resource table.
#include <fmt/format.h>

#include <cstdint>
#include <string>

#include "os/regular_file.hpp"
#include "platform/gtk/desktop_core.hpp"
#include "platform/gtk/framework_commands.hpp"
#include "platform/gtk/pixbuf.hpp"
#include "platform/object_args.hpp"

namespace velmora::platform::gtk {
namespace {

// The bytes of the regular file at `path`, at most MAX_IMAGE_FILE_BYTES of them: a larger file is
// refused without being read further. The file is opened without waiting, so that a FIFO or a
// device never holds up the main thread.
Result<std::string> read_image_file(const std::string& path) {
  auto bytes = os::read_regular_file(path, MAX_IMAGE_FILE_BYTES);
  if (bytes) return std::move(*bytes);
  if (const auto size = bytes.error().larger) {
    return fail(fmt::format("command image|from_path: an image file is at most {} bytes, not {}",
                            MAX_IMAGE_FILE_BYTES, *size));
  }
  return fail(fmt::format("failed to read {}: {}", path, bytes.error().text));
}

Result<std::shared_ptr<ImageData>> made_image(const FrameworkCall& call) {
  if (call.name == "new") {
    auto image = read_rgba_image(call.args);
    if (!image) return std::unexpected(image.error());
    return std::make_shared<ImageData>(std::move(image->rgba), image->width, image->height);
  }
  const std::string command = "image|" + std::string(call.name);
  const ImageSizeCheck fits = [&](std::uint64_t width, std::uint64_t height) {
    return check_image_size(command, width, height);
  };
  const ArgReader in{command, call.args};
  if (call.name == "from_bytes") {
    auto bytes = in.bytes("bytes");
    if (!bytes) return std::unexpected(bytes.error());
    return decode_image(*bytes, "the image bytes", fits);
  }
  auto path = in.string("path");
  if (!path) return std::unexpected(path.error());
  auto bytes = read_image_file(*path);
  if (!bytes) return std::unexpected(bytes.error());
  return decode_image({reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()}, *path,
                      fits);
}

}  // namespace

Result<nlohmann::json> run_image_command(const FrameworkCall& call) {
  ResourceTable& table = call.core.objects().table(call.window_label);
  if (call.name == "new" || call.name == "from_bytes" || call.name == "from_path") {
    auto image = made_image(call);
    if (!image) return std::unexpected(image.error());
    return nlohmann::json(table.add(std::move(*image)));
  }
  if (call.name != "rgba" && call.name != "size")
    return std::unexpected(unsupported_command(call, "image"));
  const ArgReader in{"image|" + std::string(call.name), call.args};
  auto rid = in.rid();
  if (!rid) return std::unexpected(rid.error());
  auto image = table.get_as<ImageData>(*rid, "an image");
  if (!image) return std::unexpected(image.error());
  if (call.name == "rgba") return nlohmann::json((*image)->rgba());
  return nlohmann::json{{"width", (*image)->width()}, {"height", (*image)->height()}};
}

}  // namespace velmora::platform::gtk
