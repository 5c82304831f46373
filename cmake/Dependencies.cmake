# The system libraries the project calls, looked up once for every folder.
pkg_check_modules(PULSE REQUIRED IMPORTED_TARGET GLOBAL libpulse)
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET GLOBAL libavcodec libavutil)
# The session bus, for the music apps' media sessions.
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET GLOBAL gio-2.0)
pkg_check_modules(CODECS REQUIRED IMPORTED_TARGET GLOBAL opus vorbis vorbisenc ogg)
# The independent loudness reference, for tests and benchmarks only.
pkg_check_modules(EBUR128 REQUIRED IMPORTED_TARGET GLOBAL libebur128)
# Xlib, for the test host's window-manager atoms on a bare X server.
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET GLOBAL x11)
