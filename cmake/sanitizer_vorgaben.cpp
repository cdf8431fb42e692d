// Defaults of the sanitizer runtimes, linked into every program of a
// sanitizer build: the window, the headless shell, the tests and the tools
// report alike whoever starts them. ASAN_OPTIONS, UBSAN_OPTIONS and
// LSAN_OPTIONS set by the caller still take precedence.

extern "C" {

__attribute__((used, visibility("default"))) const char* __asan_default_options() {
  return "detect_leaks=1";
}

// A UBSan report fails the run (halt_on_error), with its stack. The
// suppressions file holds the vptr reports about code that libraries built
// without RTTI run through our instrumented copies of libstdc++ templates.
__attribute__((used, visibility("default"))) const char* __ubsan_default_options() {
  return "print_stacktrace=1:halt_on_error=1:suppressions=" KV_UBSAN_SUPPRESSIONS;
}

// The desktop libraries keep per-process caches (display connections, type
// registries, fonts, the JavaScript engine) until exit by design.
__attribute__((used, visibility("default"))) const char* __lsan_default_suppressions() {
  return "leak:libX11.so\n"
         "leak:libxcb.so\n"
         "leak:libglib-2.0.so\n"
         "leak:libgobject-2.0.so\n"
         "leak:libgio-2.0.so\n"
         "leak:libgdk-3.so\n"
         "leak:libgtk-3.so\n"
         "leak:libfontconfig.so\n"
         "leak:libpango\n"
         "leak:libcairo.so\n"
         "leak:libatk\n"
         "leak:libdbus-1.so\n"
         "leak:libwebkit2gtk-4.1.so\n"
         "leak:libjavascriptcoregtk-4.1.so\n"
         "leak:libnotify.so\n"
         "leak:libayatana\n"
         "leak:libkeybinder\n"
         // libetpan keeps a BYE greeting and a few lists it parsed (its frames carry no frame pointers).
         "leak:libetpan.so\n"
         // GStreamer's DTLS element keeps its certificate and OpenSSL context for the process.
         "leak:libgstdtls.so\n"
         // ONNX Runtime, loaded for background removal, keeps its environment's pieces until exit.
         "leak:libonnxruntime.so\n";
}

}  // extern "C"
