#pragma once

// The name Loomdeck goes by on the desktop: its D-Bus name (one instance per
// user session), the name of its desktop entry, icon and AppStream metadata,
// and how the desktop portal knows it. The install rules use the same text.

inline constexpr char const* application_id = "dev.loomdeck.Loomdeck";
