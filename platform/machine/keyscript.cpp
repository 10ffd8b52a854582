// The key script: parsed once by the host into the machine; the keyboard
// services ask it for the next step and carry the step out.
#include "platform/machine/keyscript.h"

#include <cctype>
#include <cstring>

#include "platform/machine/block.h"
#include "platform/machine/cp437.h"
#include "platform/machine/keys.h"
#include "platform/machine/utf8.h"

// Turns the script text into a list of items in the machine block, then hands them out one step at
// a time. Loading comes first and sets the position, the end of the current wait and the flag that
// lets shots run by time. After that a caller asks keyscript_next what is due and claims a key or
// shot with keyscript_done before acting on it. Programs share this state, so position changes go
// through compare-and-exchange and only one caller wins an item.
void (*keyscript_shot_hook)(const char* name) = nullptr;

static std::string lower(const std::string& s)
{
    std::string r;
    for (char c : s) r += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return r;
}

// The name becomes part of a file name: with no slash and no ".." in it, it cannot lead to another
// folder. The length limit leaves room for the closing zero in the item.
static bool valid_shot_name(const std::string& name)
{
    if (name.empty() || name.size() >= script_name_chars || name == "." || name == "..") return false;
    for (char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.')) return false;
    return name.find("..") == std::string::npos;
}

// One {item}; false when it names nothing we know.
static bool parse_item(const std::string& body, Script_item& item)
{
    std::memset(&item, 0, sizeof item);
    std::string low = lower(body);
    // Keywords are matched in the lowered copy, but arguments are cut from the body, so a shot
    // name keeps its case.
    if (low.rfind("wait ", 0) == 0) {
        std::string n = body.substr(5);
        // Nine digits reach at most 999999999, which fits the 32-bit value; an empty string would
        // make stoul throw.
        if (n.empty() || n.size() > 9) return false;
        for (char c : n)
            if (!std::isdigit(static_cast<unsigned char>(c))) return false;
        item.kind = Script_kind::wait;
        item.value = static_cast<uint32_t>(std::stoul(n));
        return true;
    }
    if (low.rfind("shot ", 0) == 0) {
        std::string name = body.substr(5);
        if (!valid_shot_name(name)) return false;
        item.kind = Script_kind::shot;
        std::strncpy(item.name, name.c_str(), script_name_chars - 1);
        return true;
    }
    if (!body.empty() && body[0] == '#') {
        std::string n = body.substr(1);
        if (n.empty() || n.size() > 3) return false;
        for (char c : n)
            if (!std::isdigit(static_cast<unsigned char>(c))) return false;
        unsigned code = static_cast<unsigned>(std::stoul(n));
        // Code 0 is refused because its entry would be the same as Ctrl-Break's.
        if (code < 1 || code > 255) return false;
        item.kind = Script_kind::alt_code;
        item.value = code;
        return true;
    }
    // Handled apart from the other keys: its entry is 0000h, which the general path below takes
    // for an unknown key.
    if (low == "ctrl+break") {
        item.kind = Script_kind::key;
        item.value = key_ctrl_break;
        return true;
    }
    // Strips modifier prefixes in any order. Each length test leaves at least one character, so
    // "Shift++" becomes Shift with the key '+', while a bare "Alt+" stays whole and fails as an
    // unknown name.
    unsigned mods = mod_none;
    std::string rest = body;
    for (;;) {
        std::string l = lower(rest);
        if (l.rfind("alt+", 0) == 0 && rest.size() > 4)
            mods |= mod_alt, rest = rest.substr(4);
        else if (l.rfind("ctrl+", 0) == 0 && rest.size() > 5)
            mods |= mod_ctrl, rest = rest.substr(5);
        else if (l.rfind("shift+", 0) == 0 && rest.size() > 6)
            mods |= mod_shift, rest = rest.substr(6);
        else
            break;
    }
    uint16_t entry = 0;
    // A single character takes exactly one modifier; with none, or with two as in {Ctrl+Alt+a},
    // the entry stays 0 and the item is refused.
    if (rest.size() == 1 && mods != mod_none) {
        unsigned char c = static_cast<unsigned char>(rest[0]);
        if (mods == mod_alt && std::isalnum(c))
            entry = key_entry_alt(c);
        else if (mods == mod_ctrl)
            entry = key_entry_ctrl(c);
        else if (mods == mod_shift)
            entry = key_entry_for_char(static_cast<uint8_t>(std::toupper(c)));
    } else if (rest.size() > 1) {
        entry = key_entry_named(rest, mods);
    }
    if (entry == 0) return false;
    item.kind = Script_kind::key;
    item.value = entry;
    return true;
}

bool keyscript_load(const std::string& text, std::string& why)
{
    Machine& m = *machine();
    uint32_t count = 0;
    auto add = [&](const Script_item& item) {
        if (count >= max_script_items) {
            why = "key script: more than " + std::to_string(max_script_items) + " items";
            return false;
        }
        m.script.items[count++] = item;
        return true;
    };
    size_t i = 0;
    while (i < text.size()) {
        Script_item item{};
        char c = text[i];
        // Doubled braces type one brace and must be tested before the single one, or "{{" would
        // open an item. A lone '}' falls to the last branch and is typed as it stands.
        if (c == '{' && i + 1 < text.size() && text[i + 1] == '{') {
            item.kind = Script_kind::key;
            item.value = key_entry_for_char('{');
            i += 2;
        } else if (c == '}' && i + 1 < text.size() && text[i + 1] == '}') {
            item.kind = Script_kind::key;
            item.value = key_entry_for_char('}');
            i += 2;
        } else if (c == '{') {
            size_t close = text.find('}', i + 1);
            if (close == std::string::npos) {
                why = "key script: unclosed {" + text.substr(i + 1, 20);
                return false;
            }
            std::string body = text.substr(i + 1, close - i - 1);
            if (!parse_item(body, item)) {
                why = "key script: unknown item {" + body + "}";
                return false;
            }
            i = close + 1;
        } else {
            // Kept for the message, since decoding moves i on; it counts bytes from 0.
            size_t at = i;
            long u = utf8_decode(text, i);
            uint16_t entry = 0;
            if (u >= 0 && u < 128)
                entry = key_entry_for_char(static_cast<uint8_t>(u));
            else if (u >= 128) {
                // Characters beyond ASCII become their code page 437 byte with scan code 0, the
                // same entry that {#N} gives: é is 0x0082.
                int b = unicode_to_cp437(static_cast<char32_t>(u));
                if (b > 0) entry = static_cast<uint16_t>(b);
            }
            if (entry == 0) {
                why = "key script: cannot type the character at position " + std::to_string(at);
                return false;
            }
            item.kind = Script_kind::key;
            item.value = entry;
        }
        if (!add(item)) return false;
    }
    // Reached only when the whole text has parsed. A hold of -1 means no wait has started, and
    // timed begins at 1 so that a shot before any key runs by time.
    m.script.count = count;
    m.script.pos.store(0);
    m.script.hold_until_us.store(-1);
    m.script.timed.store(1);
    return true;
}

bool keyscript_exhausted()
{
    Machine& m = *machine();
    return m.script.pos.load() >= m.script.count;
}

Script_step keyscript_next(int64_t now_us, bool looking)
{
    Machine& m = *machine();
    for (;;) {
        Script_step step{Script_step_kind::used_up, m.script.pos.load(), 0, 0, nullptr};
        if (step.pos >= m.script.count) return step;
        const Script_item& item = m.script.items[step.pos];
        if (item.kind == Script_kind::wait) {
            int64_t until = m.script.hold_until_us.load();
            if (until < 0) {
                // The first caller to meet the wait fixes its end: {wait 500} first seen at
                // 2000000 us ends at 2500000. The value is read again because a successful
                // exchange leaves the local copy at -1, and a caller that lost must use the
                // winner's end.
                m.script.hold_until_us.compare_exchange_strong(
                    until, now_us + static_cast<int64_t>(item.value) * 1000);
                until = m.script.hold_until_us.load();
            }
            if (now_us < until) {
                step.kind = Script_step_kind::hold;
                step.until_us = until;
                return step;
            }
            uint32_t pos = step.pos;
            // Only the caller that moves the position clears the hold, so that the next {wait}
            // starts its own count.
            if (m.script.pos.compare_exchange_strong(pos, pos + 1)) {
                m.script.hold_until_us.store(-1);
                m.script.timed.store(1);
            }
            continue;
        }
        if (item.kind == Script_kind::shot) {
            // After a key, timed is 0 and the shot stays idle until a program looks at the
            // keyboard again.
            step.kind = looking || m.script.timed.load() ? Script_step_kind::shot : Script_step_kind::idle;
            step.name = item.name;
            return step;
        }
        step.kind = looking ? Script_step_kind::key : Script_step_kind::idle;
        // {#N} items come this way too; their code is already a whole entry.
        step.entry = static_cast<uint16_t>(item.value);
        return step;
    }
}

// The position moves only if it is still the step's. A caller that gets false must not act on the
// step, or a key would be typed twice.
bool keyscript_done(const Script_step& step)
{
    Machine& m = *machine();
    uint32_t pos = step.pos;
    if (!m.script.pos.compare_exchange_strong(pos, pos + 1)) return false;
    if (step.kind == Script_step_kind::key) m.script.timed.store(0);
    return true;
}
