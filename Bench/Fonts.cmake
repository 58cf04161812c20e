# Glyphs per second drawn by Font::DrawText: from a warm glyph cache, and with every glyph rasterised on first use.
qov_bench(BenchFonts SOURCES ${CMAKE_CURRENT_LIST_DIR}/FontsBench.cpp LIBS QovInterface QovKernelStandard)
