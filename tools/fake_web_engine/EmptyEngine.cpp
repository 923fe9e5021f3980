// The fake of the engine library itself: the host only loads it, keeps it
// loaded and frees it, so it holds nothing.
