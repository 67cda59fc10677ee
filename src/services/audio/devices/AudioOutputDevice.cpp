// Entry points of a shared module, loaded on first use.
