// The image family of framework commands: images in the calling page's resource table.
#include "platform/gtk/desktop_core.hpp"
#include "platform/gtk/framework_commands.hpp"
#include "platform/gtk/pixbuf.hpp"
#include "platform/object_args.hpp"

namespace velmora::platform::gtk {
namespace {

Result<std::shared_ptr<ImageData>> made_image(const FrameworkCall& call) {
  if (call.name == "new") {
    auto image = read_rgba_image(call.args);
    if (!image) return std::unexpected(image.error());
    return std::make_shared<ImageData>(std::move(image->rgba), image->width, image->height);
  }
  const ArgReader in{"image|" + std::string(call.name), call.args};
  if (call.name == "from_bytes") {
    auto bytes = in.bytes("bytes");
    if (!bytes) return std::unexpected(bytes.error());
    return decode_image(*bytes);
  }
  auto path = in.string("path");
  if (!path) return std::unexpected(path.error());
  return load_image_file(*path);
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
