// The font atlas builder: the toolkit's own stb_truetype builder (imgui_draw.cpp, Dear ImGui
// 1.86, MIT licence) with its per-font work spread over several threads. Finding each font's
// glyphs, measuring them and rasterising them are independent per source font, and after packing
// every glyph has its own rectangle of the texture, so threads never write the same pixels. Only
// packing and registering the glyphs stay on the calling thread. The result is the same atlas,
// byte for byte.
//
// Worker threads never touch the toolkit's context: they allocate with malloc, not IM_ALLOC.
#include "shell_internal.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

// The toolkit's copies of the stb libraries, compiled here once more (their functions are static
// to imgui_draw.cpp); their own warnings are not ours.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wsign-conversion"
#pragma GCC diagnostic ignored "-Wdouble-promotion"
#pragma GCC diagnostic ignored "-Wold-style-cast"
#pragma GCC diagnostic ignored "-Wuseless-cast"
#pragma GCC diagnostic ignored "-Wshadow"
#define STBRP_STATIC
#define STBRP_ASSERT(x) ((void)0)
#define STB_RECT_PACK_IMPLEMENTATION
#include <imstb_rectpack.h>

#define STBTT_malloc(x, u) ((void)(u), std::malloc(x))
#define STBTT_free(x, u) ((void)(u), std::free(x))
#define STBTT_assert(x) ((void)0)
#define STBTT_STATIC
#define STB_TRUETYPE_IMPLEMENTATION
#include <imstb_truetype.h>
#pragma GCC diagnostic pop

namespace vantrel::gui::detail {
namespace {

// Runs `work(i)` for i in [0, count) on up to `threads` threads, the caller being one of them.
void parallel_for(int count, const std::function<void(int)>& work) {
    if (count <= 0) return;
    const unsigned hw = std::max(1u, std::thread::hardware_concurrency());
    const int threads = std::min<int>(count, int(std::min(hw, 8u)));
    std::atomic<int> next{0};
    auto run = [&] {
        for (int i = next++; i < count; i = next++) work(i);
    };
    std::vector<std::thread> pool;
    pool.reserve(std::size_t(threads - 1));
    for (int t = 1; t < threads; ++t) {
        try {
            pool.emplace_back(run);
        } catch (const std::system_error&) {
            break; // no more threads: the others do the rest
        }
    }
    run();
    for (auto& t : pool) t.join();
}

struct Bits {
    std::vector<std::uint32_t> words;
    void create(int size) { words.assign(std::size_t((size + 31) / 32), 0u); }
    bool test(int n) const { return (words[std::size_t(n >> 5)] >> (n & 31)) & 1u; }
    void set(int n) { words[std::size_t(n >> 5)] |= 1u << (n & 31); }
};

struct SourceData {
    stbtt_fontinfo font_info{};
    stbtt_pack_range pack_range{};
    stbrp_rect* rects = nullptr;
    stbtt_packedchar* packed_chars = nullptr;
    const ImWchar* src_ranges = nullptr;
    int dst_index = -1;
    int glyphs_highest = 0;
    std::vector<int> glyphs; // codepoints this source provides (not already given by an earlier one)
};

bool build_atlas(ImFontAtlas* atlas) {
    IM_ASSERT(atlas->ConfigData.Size > 0);
    ImFontAtlasBuildInit(atlas);
    atlas->TexID = (ImTextureID) nullptr;
    atlas->TexWidth = atlas->TexHeight = 0;
    atlas->TexUvScale = ImVec2(0.0f, 0.0f);
    atlas->TexUvWhitePixel = ImVec2(0.0f, 0.0f);
    atlas->ClearTexData();

    const int src_count = atlas->ConfigData.Size;
    const int dst_count = atlas->Fonts.Size;
    std::vector<SourceData> srcs(static_cast<std::size_t>(src_count));
    std::vector<int> dst_highest(static_cast<std::size_t>(dst_count), 0);

    // 1. Font data and the highest codepoint asked for.
    for (int i = 0; i < src_count; ++i) {
        SourceData& src = srcs[std::size_t(i)];
        ImFontConfig& cfg = atlas->ConfigData[i];
        for (int d = 0; d < dst_count && src.dst_index == -1; ++d)
            if (cfg.DstFont == atlas->Fonts[d]) src.dst_index = d;
        if (src.dst_index == -1) return false;
        const int offset = stbtt_GetFontOffsetForIndex((unsigned char*)cfg.FontData, cfg.FontNo);
        if (offset < 0 || !stbtt_InitFont(&src.font_info, (unsigned char*)cfg.FontData, offset)) return false;
        src.src_ranges = cfg.GlyphRanges ? cfg.GlyphRanges : atlas->GetGlyphRangesDefault();
        for (const ImWchar* r = src.src_ranges; r[0] && r[1]; r += 2) src.glyphs_highest = std::max(src.glyphs_highest, int(r[1]));
        dst_highest[std::size_t(src.dst_index)] = std::max(dst_highest[std::size_t(src.dst_index)], src.glyphs_highest);
    }

    // 2. The glyphs each source gives: per destination font, its sources in order (an earlier
    // source keeps a codepoint that a later one also has).
    parallel_for(dst_count, [&](int d) {
        Bits taken;
        taken.create(dst_highest[std::size_t(d)] + 1);
        for (SourceData& src : srcs) {
            if (src.dst_index != d) continue;
            for (const ImWchar* r = src.src_ranges; r[0] && r[1]; r += 2)
                for (unsigned cp = r[0]; cp <= r[1]; ++cp) {
                    if (taken.test(int(cp)) || !stbtt_FindGlyphIndex(&src.font_info, int(cp))) continue;
                    taken.set(int(cp));
                    src.glyphs.push_back(int(cp));
                }
            std::sort(src.glyphs.begin(), src.glyphs.end()); // the toolkit's order: by codepoint
        }
    });
    std::size_t total = 0;
    for (const SourceData& src : srcs) total += src.glyphs.size();

    std::vector<stbrp_rect> rects(total);
    std::vector<stbtt_packedchar> packed(total);
    std::memset(rects.data(), 0, rects.size() * sizeof(stbrp_rect));
    std::memset(packed.data(), 0, packed.size() * sizeof(stbtt_packedchar));

    // 3. Glyph sizes, for packing.
    std::size_t at = 0;
    for (int i = 0; i < src_count; ++i) {
        SourceData& src = srcs[std::size_t(i)];
        if (src.glyphs.empty()) continue;
        src.rects = &rects[at];
        src.packed_chars = &packed[at];
        at += src.glyphs.size();
        ImFontConfig& cfg = atlas->ConfigData[i];
        src.pack_range.font_size = cfg.SizePixels;
        src.pack_range.first_unicode_codepoint_in_range = 0;
        src.pack_range.array_of_unicode_codepoints = src.glyphs.data();
        src.pack_range.num_chars = int(src.glyphs.size());
        src.pack_range.chardata_for_range = src.packed_chars;
        src.pack_range.h_oversample = (unsigned char)cfg.OversampleH;
        src.pack_range.v_oversample = (unsigned char)cfg.OversampleV;
    }
    std::vector<long long> surfaces(static_cast<std::size_t>(src_count), 0);
    parallel_for(src_count, [&](int i) {
        SourceData& src = srcs[std::size_t(i)];
        if (src.glyphs.empty()) return;
        const ImFontConfig& cfg = atlas->ConfigData[i];
        const float scale = cfg.SizePixels > 0 ? stbtt_ScaleForPixelHeight(&src.font_info, cfg.SizePixels)
                                               : stbtt_ScaleForMappingEmToPixels(&src.font_info, -cfg.SizePixels);
        const int padding = atlas->TexGlyphPadding;
        long long surface = 0;
        for (std::size_t g = 0; g < src.glyphs.size(); ++g) {
            int x0, y0, x1, y1;
            const int index = stbtt_FindGlyphIndex(&src.font_info, src.glyphs[g]);
            stbtt_GetGlyphBitmapBoxSubpixel(&src.font_info, index, scale * cfg.OversampleH, scale * cfg.OversampleV, 0, 0, &x0,
                                            &y0, &x1, &y1);
            src.rects[g].w = (stbrp_coord)(x1 - x0 + padding + cfg.OversampleH - 1);
            src.rects[g].h = (stbrp_coord)(y1 - y0 + padding + cfg.OversampleV - 1);
            surface += (long long)src.rects[g].w * src.rects[g].h;
        }
        surfaces[std::size_t(i)] = surface;
    });
    long long total_surface = 0;
    for (long long s : surfaces) total_surface += s;

    // 4. Texture width as the toolkit picks it, then packing (one skyline: on this thread).
    const int surface_sqrt = (int)ImSqrt((float)total_surface) + 1;
    atlas->TexHeight = 0;
    if (atlas->TexDesiredWidth > 0) atlas->TexWidth = atlas->TexDesiredWidth;
    else
        atlas->TexWidth = surface_sqrt >= 4096 * 0.7f   ? 4096
                          : surface_sqrt >= 2048 * 0.7f ? 2048
                          : surface_sqrt >= 1024 * 0.7f ? 1024
                                                        : 512;
    const int tex_height_max = 1024 * 32;
    stbtt_pack_context spc = {};
    stbtt_PackBegin(&spc, nullptr, atlas->TexWidth, tex_height_max, 0, atlas->TexGlyphPadding, nullptr);
    ImFontAtlasBuildPackCustomRects(atlas, spc.pack_info);
    for (SourceData& src : srcs) {
        if (src.glyphs.empty()) continue;
        stbrp_pack_rects((stbrp_context*)spc.pack_info, src.rects, int(src.glyphs.size()));
        for (std::size_t g = 0; g < src.glyphs.size(); ++g)
            if (src.rects[g].was_packed) atlas->TexHeight = std::max(atlas->TexHeight, src.rects[g].y + src.rects[g].h);
    }

    // 5. The texture, and every source's glyphs rasterised into their own rectangles.
    atlas->TexHeight = (atlas->Flags & ImFontAtlasFlags_NoPowerOfTwoHeight) ? atlas->TexHeight + 1 : ImUpperPowerOfTwo(atlas->TexHeight);
    atlas->TexUvScale = ImVec2(1.0f / float(atlas->TexWidth), 1.0f / float(atlas->TexHeight));
    const std::size_t pixels = std::size_t(atlas->TexWidth) * std::size_t(atlas->TexHeight);
    atlas->TexPixelsAlpha8 = (unsigned char*)IM_ALLOC(pixels);
    std::memset(atlas->TexPixelsAlpha8, 0, pixels);
    spc.pixels = atlas->TexPixelsAlpha8;
    spc.height = atlas->TexHeight;
    parallel_for(src_count, [&](int i) {
        SourceData& src = srcs[std::size_t(i)];
        if (src.glyphs.empty()) return;
        const ImFontConfig& cfg = atlas->ConfigData[i];
        stbtt_pack_context mine = spc; // the renderer changes the context's oversampling fields
        stbtt_PackFontRangesRenderIntoRects(&mine, &src.font_info, &src.pack_range, 1, src.rects);
        if (cfg.RasterizerMultiply != 1.0f) {
            unsigned char table[256];
            ImFontAtlasBuildMultiplyCalcLookupTable(table, cfg.RasterizerMultiply);
            for (std::size_t g = 0; g < src.glyphs.size(); ++g) {
                const stbrp_rect& r = src.rects[g];
                if (r.was_packed) ImFontAtlasBuildMultiplyRectAlpha8(table, atlas->TexPixelsAlpha8, r.x, r.y, r.w, r.h, atlas->TexWidth);
            }
        }
    });
    stbtt_PackEnd(&spc);

    // 6. The fonts and their glyphs (the toolkit's containers: on this thread).
    for (int i = 0; i < src_count; ++i) {
        SourceData& src = srcs[std::size_t(i)];
        if (src.glyphs.empty()) continue;
        ImFontConfig& cfg = atlas->ConfigData[i];
        ImFont* dst = cfg.DstFont;
        const float font_scale = stbtt_ScaleForPixelHeight(&src.font_info, cfg.SizePixels);
        int unscaled_ascent, unscaled_descent, unscaled_line_gap;
        stbtt_GetFontVMetrics(&src.font_info, &unscaled_ascent, &unscaled_descent, &unscaled_line_gap);
        const float ascent = ImFloor(float(unscaled_ascent) * font_scale + (unscaled_ascent > 0 ? +1.0f : -1.0f));
        const float descent = ImFloor(float(unscaled_descent) * font_scale + (unscaled_descent > 0 ? +1.0f : -1.0f));
        ImFontAtlasBuildSetupFont(atlas, dst, &cfg, ascent, descent);
        const float off_x = cfg.GlyphOffset.x;
        const float off_y = cfg.GlyphOffset.y + IM_ROUND(dst->Ascent);
        for (std::size_t g = 0; g < src.glyphs.size(); ++g) {
            const stbtt_packedchar& pc = src.packed_chars[g];
            stbtt_aligned_quad q;
            float unused_x = 0.0f, unused_y = 0.0f;
            stbtt_GetPackedQuad(src.packed_chars, atlas->TexWidth, atlas->TexHeight, int(g), &unused_x, &unused_y, &q, 0);
            dst->AddGlyph(&cfg, (ImWchar)src.glyphs[g], q.x0 + off_x, q.y0 + off_y, q.x1 + off_x, q.y1 + off_y, q.s0, q.t0,
                          q.s1, q.t1, pc.xadvance);
        }
    }
    ImFontAtlasBuildFinish(atlas);
    return true;
}

} // namespace

const ImFontBuilderIO* parallel_font_builder() {
    static ImFontBuilderIO io{build_atlas};
    return &io;
}

} // namespace vantrel::gui::detail
