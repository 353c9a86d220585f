// The escape syntax of remote terminal output: the DEC/ECMA-48 state machine
// (ground, escape and its intermediates, control sequences with their
// parameters, device control, operating system and other strings) over UTF-8
// that it decodes itself. Whatever bytes arrive, what it hands on is bounded
// and well formed: printable text as valid UTF-8 (a malformed byte becomes
// U+FFFD, a C1 code point acts as the control it is), controls one at a time,
// and escape and control sequences with at most kMaxParameters parameters of
// at most kMaxValue each. Strings (DCS, OSC, SOS, PM, APC) are consumed and
// dropped: nothing of them is kept, whatever their length. State carries over
// from one feed to the next, so output cut anywhere parses the same.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace trelvik {

class TerminalParser {
public:
    static constexpr std::size_t kMaxParameters = 32;  // a sequence with more is dropped whole
    static constexpr int kMaxValue = 65535;            // a larger number counts as this
    static constexpr std::size_t kMaxIntermediates = 2;

    struct Sequence {
        char leader = 0;  // private marker of a control sequence ('<', '=', '>' or '?'), or 0
        std::array<char, kMaxIntermediates> intermediates{};
        std::size_t intermediate_count = 0;
        char final = 0;
        // Parameters of a control sequence, -1 where left out; `joined` says
        // that a colon ties a parameter to the next one (its sub-parameter).
        std::array<int, kMaxParameters> values{};
        std::array<bool, kMaxParameters> joined{};
        std::size_t count = 0;

        int value(std::size_t index, int fallback) const {
            return index < count && values[index] >= 0 ? values[index] : fallback;
        }
        bool has_joined() const;
        char intermediate() const { return intermediate_count == 1 ? intermediates[0] : 0; }
    };

    class Handler {
    public:
        // Printable characters: valid UTF-8 of code points 0x20-0x7E and from
        // U+00A0 on, never a control.
        virtual void print(std::string_view text) = 0;
        // A C0 control (not ESC, which starts a sequence) or a C1 control
        // (0x80-0x9F) that starts nothing.
        virtual void execute(char32_t control) = 0;
        // ESC, up to two intermediates and a final byte (0x30-0x7E).
        virtual void escape(const Sequence& sequence) = 0;
        // CSI, a leader, parameters, up to two intermediates, final (0x40-0x7E).
        virtual void control_sequence(const Sequence& sequence) = 0;

    protected:
        ~Handler() = default;
    };

    explicit TerminalParser(Handler& handler) : handler_(handler) {}
    void feed(const std::uint8_t* bytes, std::size_t length);

private:
    enum class State : std::uint8_t {
        Ground,
        Escape,
        EscapeIntermediate,
        CsiEntry,
        CsiParam,
        CsiIntermediate,
        CsiIgnore,
        DcsEntry,
        DcsParam,
        DcsIntermediate,
        DcsPassthrough,
        DcsIgnore,
        OscString,
        SosPmApcString,
    };

    void code_point(char32_t c);
    void byte(std::uint8_t b);
    void c1(char32_t c);
    void flush_text();
    void clear();
    void collect(std::uint8_t b);
    void parameter(std::uint8_t b);
    bool finish(std::uint8_t b);
    void enter(State state);

    Handler& handler_;
    State state_ = State::Ground;
    Sequence sequence_;
    bool overflow_ = false;  // too many parameters or intermediates: dispatch nothing
    std::string text_;       // printable text not yet handed on
    // A UTF-8 sequence begun in an earlier byte (or feed).
    char32_t partial_ = 0;
    std::uint8_t needed_ = 0;                // continuation bytes still to come
    std::uint8_t low_ = 0x80, high_ = 0xBF;  // range of the next continuation byte
};

}  // namespace trelvik
