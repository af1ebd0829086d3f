// The tray picture as a PNG file. Written by hand over zlib: the picture is
// one fixed 32 x 32 RGBA image, and Debian has no Windows build of a PNG
// library, while zlib it has for both systems.
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <string_view>

#include "tray/tray_chart.hpp"

namespace velto::gui {
namespace {

void append_u32(std::string& out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((value >> shift) & 0xff));
}

void append_chunk(std::string& out, std::string_view type, std::string_view data)
{
    append_u32(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t typed_from = out.size();
    out.append(type);
    out.append(data);
    const auto* typed = reinterpret_cast<const Bytef*>(out.data() + typed_from);
    append_u32(out, static_cast<std::uint32_t>(crc32(0, typed, static_cast<uInt>(type.size() + data.size()))));
}

// PNG keeps straight alpha: each colour value divided by its alpha again,
// rounded to the nearest.
std::uint8_t unpremultiply(std::uint8_t value, std::uint8_t alpha)
{
    if (alpha == 0) return 0;
    return static_cast<std::uint8_t>(std::min(255u, (value * 255u + alpha / 2u) / alpha));
}

// zlib's stream of `data`. The picture is a few kilobytes: a window and
// tables sized for it keep the compressor's state small, which on Linux a
// redraw each second would otherwise allocate (a quarter megabyte) and
// touch afresh every time, costing far more than the compression itself.
std::string deflated(const std::string& data)
{
    constexpr int kWindowBits = 12; // a 4 KiB window: the picture's rows are 129 bytes apart
    constexpr int kMemoryLevel = 5;
    z_stream stream{};
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kWindowBits, kMemoryLevel, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    std::string out(deflateBound(&stream, static_cast<uLong>(data.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&stream, Z_FINISH);
    out.resize(result == Z_STREAM_END ? stream.total_out : 0);
    deflateEnd(&stream);
    return out;
}

} // namespace

std::string tray_png(const TrayPicture& picture)
{
    const auto width = static_cast<std::size_t>(picture.width);
    const auto height = static_cast<std::size_t>(picture.height);
    // Each row: filter type 0 (none), then its pixels.
    std::string rows;
    rows.reserve(height * (1 + width * 4));
    for (std::size_t y = 0; y < height; ++y) {
        rows.push_back('\0');
        for (std::size_t x = 0; x < width; ++x) {
            const std::uint8_t* px = &picture.rgba[(y * width + x) * 4];
            for (int c = 0; c < 3; ++c) rows.push_back(static_cast<char>(unpremultiply(px[c], px[3])));
            rows.push_back(static_cast<char>(px[3]));
        }
    }
    const std::string packed = deflated(rows);

    std::string header;
    append_u32(header, static_cast<std::uint32_t>(width));
    append_u32(header, static_cast<std::uint32_t>(height));
    header += std::string_view("\x08\x06\x00\x00\x00",
                               5); // 8 bits a channel, RGBA, deflate, no filter choice, not interlaced

    std::string png("\x89PNG\r\n\x1a\n", 8);
    append_chunk(png, "IHDR", header);
    append_chunk(png, "IDAT", packed);
    append_chunk(png, "IEND", {});
    return png;
}

Status write_tray_png(const TrayPicture& picture, const std::filesystem::path& path)
{
    const auto fail = [&](const std::string& cause) { return Error(cause).context("writing " + path.string()); };
    if (picture.width != kTrayPictureSize || picture.height != kTrayPictureSize ||
        picture.rgba.size() != std::size_t{kTrayPictureSize} * kTrayPictureSize * 4)
        return fail("not a 32 x 32 picture");
    const std::string bytes = tray_png(picture);
    errno = 0;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return fail(errno != 0 ? system_error_text(errno) : "cannot open the file");
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) return fail(errno != 0 ? system_error_text(errno) : "the write failed");
    return {};
}

} // namespace velto::gui
