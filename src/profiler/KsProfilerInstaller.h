#pragma once

// Installs the profiler behind the editor's profiling commands. Called
// once at start-up.
void ksInstallProfiler();
