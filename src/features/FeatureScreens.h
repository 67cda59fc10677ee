#pragma once

// Hands the sections' screens to the main window; called once at start-up, before the first window.
void registerFeatureScreens();
