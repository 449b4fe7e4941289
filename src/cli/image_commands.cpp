/*
 * Checks the arguments of one image link, passes them to image::Attach and reports whether the
 * document changed, with nothing printed when either step fails.
 */
#include "cli/image_commands.h"

#include <fmt/format.h>
#include <fmt/ostream.h>

#include "image/attach.h"

namespace vq::cli {

Error RunImageAttach(const ImageAttachArgs& args, std::ostream& out) {
  // `alt` is the one text not required, so an image can be attached without a description.
  if (args.md.empty() || args.image.empty() || args.section.empty()) {
    return Error::New("--md, --image, and --section are all required");
  }
  if (args.level < 0 || args.level > 6) return Errorf("--level must be from 1 to 6 (0 means 2)");
  VQ_ASSIGN_OR_RETURN(bool changed, image::Attach({args.md, args.image, args.section, args.alt,
                                                   static_cast<int>(args.level)}));
  const std::string marker = std::string(static_cast<std::size_t>(args.level), '#') + " ";
  if (changed) {
    fmt::print(out, "Updated {} ({}{})\n", args.md, marker, args.section);
  } else {
    fmt::print(out, "No change to {} ({}{} already current)\n", args.md, marker, args.section);
  }
  return Error();
}

}  // namespace vq::cli
