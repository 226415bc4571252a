#include <gtest/gtest.h>
#include "effects/film/FilmEffect.h"
TEST(FilmEngine, Builds) { vorna::film::CDXTFlashEffect e; EXPECT_EQ(e.properties().size(), 22u); }
