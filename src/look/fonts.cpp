#include "look/fonts.hpp"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <map>
#include <optional>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>

#include <sys/resource.h>
#include <unistd.h>

#include <imgui.h>
#include <imgui_internal.h>

#include "look/texture.hpp"
#include "platform/gl_texture.hpp"

namespace trelvik {
namespace {

static_assert(std::is_same_v<ImWchar, unsigned short>, "glyph ranges are 16-bit codepoints");

constexpr const char* kRedHatText = "Red Hat Text";
constexpr const char* kRedHatMedium = "Red Hat Medium";
constexpr const char* kSourceCodePro = "Source Code Pro";
constexpr const char* kCjk = "Unicode CJK fallback";
constexpr const char* kEmoji = "Noto Emoji fallback";

// Codepoints asked of the Latin fonts: glyphs a font lacks are skipped when the
// atlas is built, so a wide range costs only what the font has.
const ImWchar kTextRanges[] = {0x0020, 0x2FFF, 0xFB00, 0xFB06, 0xFFFD, 0xFFFD, 0};
// The symbol blocks of the emoji font inside the first plane: the toolkit
// stores characters in 16 bits, so nothing above U+FFFF can be shown.
const ImWchar kEmojiRanges[] = {0x00A9, 0x00AE, 0x2000, 0x2BFF, 0x3030, 0x3299, 0};

// The CJK fallback holds exactly the characters of its subset; ask for them all.
const ImWchar kCjkRanges[] = {0x2E80, 0x9FFF, 0xAC00, 0xD7A3, 0xF900, 0xFAFF, 0xFE30, 0xFE4F, 0xFF00, 0xFFEF, 0};

constexpr int kWorkerNice = 10;

using FamilyFonts = std::map<FontFamily, std::vector<std::pair<float, ImFont*>>>;

struct Baked {
    FamilyFonts fonts;
    ImFontAtlas* atlas = nullptr;
    FontStage stage = FontStage::FirstFrame;
    // The context whose atlas holds the fonts; its end forgets them.
    ImGuiContext* context = nullptr;
};
// The atlas, its fonts and its texture belong to the toolkit's one context: the
// context owns the atlas, every text of every folder is drawn with its fonts
// (font_of is reached from the widgets, which know no App), and the texture is
// the renderer's for that context. So they stay beside the context, as the
// toolkit keeps its own, instead of being handed through every drawing function.
// Touched on the UI thread only; the worker sees nothing but its own atlas.
Baked g_baked;
TextureHandle g_font_texture{};

// An atlas baked by the worker: allocated the toolkit's way, because once adopted
// the context owns it and releases it as its own.
struct Completed {
    ImFontAtlas* atlas = nullptr;
    FamilyFonts fonts;
};
// The worker's atlas once it is baked. The worker keeps its share of this, so that a
// completion dropped before it is done (the program closing while a loaded machine
// keeps the low-priority worker waiting for the processor) needs no waiting: the
// worker throws its atlas away when it gets there, if the program still runs then.
struct Completion {
    std::mutex mutex;
    std::condition_variable published;
    std::optional<Completed> done;
    bool dropped = false;
};
std::shared_ptr<Completion> g_completion;  // the completion for the context above

const FontFace* find_face(const FontDefinitions& defs, const std::string& name) {
    for (const auto& face : defs.fonts) {
        if (face.name == name) return &face;
    }
    return nullptr;
}

// Adds every family at every size to `atlas` and builds it (8-bit coverage only;
// the renderer takes it as it is). Touches no toolkit context, so the worker may run it.
FamilyFonts bake(ImFontAtlas* atlas, const FontDefinitions& defs, FontStage stage) {
    // The toolkit unpacks its built-in font through state of its own shared by all
    // atlases: a worker still baking after its completion was dropped must not do so
    // while another atlas is baked.
    static std::mutex baking;
    std::lock_guard lock(baking);
    FamilyFonts fonts;
    for (const auto& family : defs.families) {
        for (float size : family.sizes) {
            ImFont* first = nullptr;
            for (const auto& name : family.fonts) {
                const FontFace* face = find_face(defs, name);
                if (face == nullptr || !baked_in(*face, stage)) continue;
                ImFontConfig cfg;
                cfg.MergeMode = first != nullptr;
                cfg.SizePixels = size;
                cfg.FontDataOwnedByAtlas = false;  // the bytes live in the program image
                std::snprintf(cfg.Name, sizeof cfg.Name, "%s, %.0fpx", name.c_str(), size);
                ImFont* font = nullptr;
                if (face->data.empty()) {
                    font = atlas->AddFontDefault(&cfg);
                } else {
                    if (name == kCjk) {
                        // Thousands of glyphs at every size: no horizontal
                        // oversampling keeps the atlas at a size every GPU takes.
                        cfg.OversampleH = 1;
                        cfg.PixelSnapH = true;
                    }
                    font = atlas->AddFontFromMemoryTTF(const_cast<unsigned char*>(face->data.data()),
                                                       static_cast<int>(face->data.size()), size, &cfg, face->ranges);
                }
                if (first == nullptr) first = font;
            }
            if (first != nullptr) fonts[family.family].emplace_back(size, first);
        }
    }
    atlas->Build();
    return fonts;
}

std::optional<std::pair<FontFamily, float>> key_of(const ImFont* font) {
    for (const auto& [family, sized] : g_baked.fonts) {
        for (const auto& [size, baked] : sized) {
            if (baked == font) return std::pair{family, size};
        }
    }
    return std::nullopt;
}

}  // namespace

FontDefinitions font_definitions() {
    FontDefinitions defs;
    defs.fonts = {
        {kRedHatText, assets::red_hat_text_regular(), kTextRanges},
        {kRedHatMedium, assets::red_hat_text_medium(), kTextRanges},
        {kSourceCodePro, assets::source_code_pro_regular(), kTextRanges},
        {kCjk, assets::noto_sans_cjk_subset(), kCjkRanges, true},
        {kEmoji, assets::noto_emoji_bmp(), kEmojiRanges},
        {kBuiltinFontName, {}},
    };
    defs.families = {
        {FontFamily::Proportional,
         {kRedHatText, kBuiltinFontName, kCjk, kEmoji},
         {kSmallSize, kBodySize, kDialogTitleSize}},
        {FontFamily::Monospace, {kSourceCodePro, kBuiltinFontName, kCjk, kEmoji}, {kMonospaceSize}},
        {FontFamily::Medium, {kRedHatMedium, kRedHatText, kBuiltinFontName, kCjk, kEmoji}, {kButtonSize, kHeadingSize}},
    };
    return defs;
}

bool baked_in(const FontFace& face, FontStage stage) { return stage == FontStage::Complete || !face.complete_only; }

namespace {
// The fonts die with their context's atlas, and the next context may get an atlas at
// the same address: without this, font_of would hand out fonts of a released atlas.
void forget_fonts_when_context_ends(ImGuiContext* context) {
    ImGuiContextHook hook;
    hook.Type = ImGuiContextHookType_Shutdown;
    hook.Callback = [](ImGuiContext*, ImGuiContextHook*) {
        cancel_font_completion();
        g_baked = {};
    };
    ImGui::AddContextHook(context, &hook);
}
}  // namespace

void install_fonts(const FontDefinitions& defs, FontStage stage) {
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    atlas->Clear();
    ImGuiContext* context = ImGui::GetCurrentContext();
    if (g_baked.context != context) forget_fonts_when_context_ends(context);
    g_baked = {};
    g_baked.fonts = bake(atlas, defs, stage);
    g_baked.atlas = atlas;
    g_baked.stage = stage;
    g_baked.context = context;
}

bool fonts_installed() {
    return g_baked.atlas != nullptr && ImGui::GetCurrentContext() != nullptr && g_baked.atlas == ImGui::GetIO().Fonts &&
           !g_baked.fonts.empty();
}

void complete_fonts_later(FontDefinitions defs, std::function<void()> ready) {
    if (g_completion || (fonts_installed() && g_baked.stage == FontStage::Complete)) return;
    auto completion = std::make_shared<Completion>();
    // The toolkit's allocator counts its allocations in the context without a lock;
    // the worker's count may be off, which only its metrics window would show.
    auto work = [completion, defs = std::move(defs), ready = std::move(ready)] {
        // Baking is no reason to keep the UI thread from the CPU on a loaded machine.
        setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kWorkerNice);
        Completed done;
        done.atlas = IM_NEW(ImFontAtlas)();
        done.fonts = bake(done.atlas, defs, FontStage::Complete);
        if (ready) ready();
        std::lock_guard lock(completion->mutex);
        if (completion->dropped) {
            IM_DELETE(done.atlas);
            return;
        }
        completion->done = std::move(done);
        completion->published.notify_all();
    };
    try {
        std::thread(std::move(work)).detach();
    } catch (const std::system_error&) {
        return;  // no thread to spare: the first atlas stays
    }
    g_completion = std::move(completion);
}

bool adopt_completed_fonts(bool wait) {
    if (!g_completion) return false;
    std::optional<Completed> taken;
    {
        std::unique_lock lock(g_completion->mutex);
        if (!g_completion->done && !wait) return false;
        g_completion->published.wait(lock, [] { return g_completion->done.has_value(); });
        taken = std::move(g_completion->done);
    }
    g_completion.reset();
    Completed done = std::move(*taken);
    ImGuiIO& io = ImGui::GetIO();
    const auto default_key = key_of(io.FontDefault);
    // The context owns the atlas in io.Fonts and releases it with itself; the
    // completed one takes the place (and the ownership) of the first.
    ImFontAtlas* first = io.Fonts;
    io.Fonts = done.atlas;
    g_baked.fonts = std::move(done.fonts);
    g_baked.atlas = done.atlas;
    g_baked.stage = FontStage::Complete;
    io.FontDefault = default_key ? font_of(default_key->first, default_key->second) : nullptr;
    IM_DELETE(first);
    return true;
}

void cancel_font_completion() {
    if (!g_completion) return;
    {
        std::lock_guard lock(g_completion->mutex);
        if (g_completion->done) IM_DELETE(g_completion->done->atlas);
        g_completion->done.reset();
        g_completion->dropped = true;
    }
    g_completion.reset();
}

ImFont* font_of(FontFamily family, float size) {
    if (!fonts_installed()) return ImGui::GetIO().Fonts->Fonts.empty() ? nullptr : ImGui::GetIO().Fonts->Fonts[0];
    auto it = g_baked.fonts.find(family);
    if (it == g_baked.fonts.end() || it->second.empty()) it = g_baked.fonts.begin();
    ImFont* best = nullptr;
    float distance = 1e9f;
    for (const auto& [baked_size, font] : it->second) {
        if (std::fabs(baked_size - size) < distance) {
            distance = std::fabs(baked_size - size);
            best = font;
        }
    }
    return best;
}

void upload_font_texture() {
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    atlas->GetTexDataAsAlpha8(&pixels, &width, &height);
    release_font_texture();
    g_font_texture = upload_coverage_texture(width, height, pixels);
    atlas->SetTexID(toolkit_texture(g_font_texture));
    // The GPU has its copy; the atlas keeps its glyph tables only.
    atlas->ClearTexData();
}

void release_font_texture() {
    if (!g_font_texture) return;
    release_texture(g_font_texture);
    g_font_texture = {};
}

}  // namespace trelvik
