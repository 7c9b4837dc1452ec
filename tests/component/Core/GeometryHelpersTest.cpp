/*
 * Checks the geometry helpers on literal inputs with known results. Approximate equality is tried
 * first on single floats and then on whole matrices, before rectangle intersection, transformed
 * bounds and scale factors. No test depends on another.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "component/Core/WinrtHelpers.h"

using namespace OrvinellComponent::Core::implementation::WinrtHelpersImpl;

TEST(GeometryHelpers, FloatsCompareRelativeToTheLargerMagnitude) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float a, b, tolerance;
        bool equal;
    } const cases[] = {
        {1.0f, 1.00005f, 0.0001f, true},    // half the tolerance apart
        {1.0f, 1.0002f, 0.0001f, false},    // twice the tolerance apart
        {-1.00005f, -1.0f, 0.0001f, true},
        {0.0f, 0.00001f, 0.0001f, false},
        {0.0f, 0.0f, 0.0f, true},
        {0.0f, 5.0f, 1.0f, true},           // |1 - 0/5| = 1
        {1.0f, -1.0f, 1.5f, false},         // opposite signs differ by 2
        {nan, nan, 10.0f, false},
        {nan, 1.0f, 10.0f, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AreFloatsApproximatelyEqual(c.a, c.b, c.tolerance), c.equal) << c.a << " vs " << c.b;
    }
}

TEST(GeometryHelpers, MatricesCompareElementByElement) {
    const Matrix3x2 p{2, 0, 0, 3, 10, 20};
    // The tolerance is relative for each element: 2.0001 is off by about 0.00005 of its size and
    // passes, 20.01 by about 0.0005 and fails, and zero against 0.00001 fails as a full ratio
    // apart.
    EXPECT_TRUE(AreMatricesApproximatelyEqual(p, {2.0001f, 0, 0, 3, 10, 20}, 0.0001f));
    EXPECT_FALSE(AreMatricesApproximatelyEqual(p, {2, 0, 0, 3, 10, 20.01f}, 0.0001f));
    EXPECT_FALSE(AreMatricesApproximatelyEqual(p, {2, 0.00001f, 0, 3, 10, 20}, 0.0001f));
}

TEST(GeometryHelpers, IntersectRects) {
    struct Case {
        Rect a, b, expected;
    } const cases[] = {
        {{0, 0, 10, 10}, {10, 0, 5, 5}, {10, 0, 0, 5}},  // touching: a zero-wide strip
        {{0, 0, 10, 10}, {11, 0, 5, 5}, {0, 0, 0, 0}},
        {{0, 0, 10, 10}, {2, 3, 4, 20}, {2, 3, 4, 7}},
        {{5, 5, 1, 1}, {0, 0, 2, 2}, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) EXPECT_EQ(IntersectRects(c.a, c.b), c.expected);
}

TEST(GeometryHelpers, TransformRectBounds) {
    // The bounds are the box around the four mapped corners. In the second case x runs from 2 * 1
    // + 5 = 7 to 11 and y from -3 to -1, so the flip makes the former bottom edge the origin.
    struct Case {
        Rect r;
        Matrix3x2 m;
        Rect expected;
    } const cases[] = {
        {{0, 0, 2, 1}, {0, 1, -1, 0, 0, 0}, {-1, 0, 1, 2}},  // a quarter turn
        {{1, 1, 2, 2}, {2, 0, 0, -1, 5, 0}, {7, -3, 4, 2}},  // scale, flip and move
    };
    for (const auto& c : cases) EXPECT_EQ(TransformRectBounds(c.r, c.m), c.expected);
}

TEST(GeometryHelpers, MatrixScaleFactors) {
    const float turn = std::sqrt(0.5f);
    // Factors are magnitudes, so a flip by -3 gives 3. An all-zero matrix gives 1 and 1, while a
    // singular one with non-zero entries gives 0 and 0.
    struct Case {
        Matrix3x2 m;
        float2 expected;
    } const cases[] = {
        {{2, 0, 0, -3, 5, 7}, {2, 3}},
        {{0, 0, 0, 0, 0, 0}, {1, 1}},
        {{1, 1, 1, 1, 0, 0}, {0, 0}},
        {{0, 1, -1, 0, 0, 0}, {1, 1}},
        {{turn, turn, -turn, turn, 0, 0}, {1, 1}},
    };
    for (const auto& c : cases) {
        const float2 s = GetMatrixScaleFactors(c.m);
        EXPECT_NEAR(s.X, c.expected.X, 1e-6f);
        EXPECT_NEAR(s.Y, c.expected.Y, 1e-6f);
    }
}
