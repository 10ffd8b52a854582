// The host's keys: the table, the composition of Alt+keypad codes and the
// ring for everything else.
#include "platform/host/host_keys.h"

#include "platform/host/frontend.h"
#include "platform/machine/clock.h"
#include "platform/machine/keyboard.h"
#include "platform/machine/keys.h"

// Alt+Enter, Ctrl+F5 and Ctrl+Alt+F5 by the entry they give (Alt wins over
// Ctrl in the BIOS's F-keys) and whether Ctrl is held.
struct Host_key_row {
    uint16_t entry;
    bool ctrl;
    Host_action action;
};
static const Host_key_row host_key_rows[] = {
    {0x1C00, false, Host_action::full_screen},  // Alt+Enter; with Ctrl it types
    {0x6200, true, Host_action::screenshot},    // Ctrl+F5
    {0x6C00, true, Host_action::record},        // Ctrl+Alt+F5; Alt+F5 alone types
};

// The composition in progress (keys come from one thread).
static Alt_compose compose;

// The front end's own function for `action`; null when it has none.
static void (*front_end_action(const Front_end* fe, Host_action action))()
{
    if (!fe) return nullptr;
    switch (action) {
    case Host_action::full_screen: return fe->full_screen;
    case Host_action::screenshot: return fe->screenshot;
    case Host_action::record: return fe->record;
    default: return nullptr;
    }
}

Host_action host_key_action(const Front_end* fe, const Key_press& press)
{
    const bool ctrl = (press.modifiers & mod_ctrl) != 0, alt = (press.modifiers & mod_alt) != 0;
    for (const Host_key_row& row : host_key_rows)
        if (press.entry == row.entry && ctrl == row.ctrl && front_end_action(fe, row.action))
            return row.action;
    if (press.keypad_digit >= 0 && press.keypad_digit <= 9 && alt && !ctrl) return Host_action::compose;
    if (press.ctrl_break) return Host_action::ctrl_break;
    if (press.entry == host_key_fast_forward) return Host_action::fast_forward;
    return Host_action::type;
}

static void perform(const Front_end* fe, Host_action action, const Key_press& press)
{
    switch (action) {
    case Host_action::full_screen:
    case Host_action::screenshot:
    case Host_action::record:
        if (!press.repeat) front_end_action(fe, action)();
        break;
    case Host_action::fast_forward:
        // Held down, it turns once.
        if (!press.repeat && clock_set_fast_forward(!clock_fast_forward()))
            host_wake_front_end();  // its title
        break;
    case Host_action::ctrl_break: ring_put(key_ctrl_break); break;
    case Host_action::compose: alt_compose_digit(compose, press.keypad_digit); break;
    case Host_action::type:
        if (press.entry != 0) ring_put(press.entry);
        break;
    }
}

void host_key_down(const Front_end* fe, const Key_press& press)
{
    const Host_action action = host_key_action(fe, press);
    if (action != Host_action::compose) alt_compose_cancel(compose);
    perform(fe, action, press);
}

void host_put_key(uint16_t entry)
{
    Key_press press;
    press.entry = entry;
    perform(nullptr, host_key_action(nullptr, press), press);
}

void host_alt_down() { alt_compose_cancel(compose); }

void host_alt_up()
{
    const uint16_t entry = alt_compose_release(compose);
    if (entry != 0) ring_put(entry);
}

void host_compose_cancel() { alt_compose_cancel(compose); }

void alt_compose_digit(Alt_compose& c, int digit)
{
    if (digit < 0 || digit > 9) return;
    // The BIOS keeps the code in one byte: 256 wraps to 0.
    c.value = (c.value * 10 + static_cast<unsigned>(digit)) & 0xFF;
    ++c.digits;
}

uint16_t alt_compose_release(Alt_compose& c)
{
    uint16_t e = (c.digits > 0 && c.value != 0) ? static_cast<uint16_t>(c.value) : 0;
    alt_compose_cancel(c);
    return e;
}

void alt_compose_cancel(Alt_compose& c)
{
    c.digits = 0;
    c.value = 0;
}
