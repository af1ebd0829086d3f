/*
 * Defines one named colour for each drawing role as an inline constexpr value, so every file that
 * includes it shares the same definitions, and drawing code picks colours by these names rather
 * than by value.
 */
#pragma once
// The terminal interface's fixed palette: every colour it draws, by role.
#include "term/style.hpp"

namespace velto::ui::palette {

using term::Color;

// ACCENT marks keys, titles and calm CPU figures; GOOD marks memory figures; WARN and CRIT mark
// rising levels, searches and failures.
inline constexpr Color ACCENT = Color::hex(0x38BDF8);
inline constexpr Color TEXT = Color::hex(0xE2E8F0);
inline constexpr Color MUTED = Color::hex(0x94A3B8);
inline constexpr Color DIM = Color::hex(0x3D5070);
inline constexpr Color GOOD = Color::hex(0x34D399);
inline constexpr Color WARN = Color::hex(0xFBBF24);
inline constexpr Color CRIT = Color::hex(0xF87171);
inline constexpr Color STATUS_OK = Color::hex(0x4ADE80);
inline constexpr Color VIOLET = Color::hex(0xA78BFA);
inline constexpr Color ORANGE = Color::hex(0xFB923C);
inline constexpr Color YELLOW = Color::hex(0xEAB308);
inline constexpr Color PURPLE = Color::hex(0xC084FC);
inline constexpr Color BLUE = Color::hex(0x60A5FA);
inline constexpr Color PINK = Color::hex(0xDB2777);
// BG fills the panels and the kill box, BG_DEEP the status bar, BORDER the panel frames and the
// ticker's rule, TRACK the selected table row's background.
inline constexpr Color BG = Color::hex(0x0B1120);
inline constexpr Color BG_DEEP = Color::hex(0x060810);
inline constexpr Color BORDER = Color::hex(0x182035);
inline constexpr Color SEPARATOR = Color::hex(0x1F2D48);
inline constexpr Color TRACK = Color::hex(0x0F1929);
inline constexpr Color GRID = Color::hex(0x151C2E);
inline constexpr Color WICK = Color::hex(0x134256);
inline constexpr Color GUIDE = Color::hex(0x10384A);
inline constexpr Color WARN_LINE = Color::hex(0x644C0E);
inline constexpr Color CRIT_LINE = Color::hex(0x632D2D);
inline constexpr Color SLATE = Color::hex(0x64748B);

} // namespace velto::ui::palette
