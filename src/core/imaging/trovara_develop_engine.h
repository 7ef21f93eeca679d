#pragma once

#include "core/imaging/develop_filters.h"
#include "core/imaging/trovara_custom_lut_settings.h"

#include <QByteArray>
#include <QImage>

#include <optional>
#include <vector>

namespace trovara {

struct CubeLUT;

// Renders develop settings onto a photo through a fixed chain of filters. Stateless and safe to
// use from several threads at once.
class TrovaraDevelopEngine
{
public:
    static TrovaraDevelopEngine &shared();

    TrovaraDevelopEngine() = default;

    // The image with the settings applied; none for an empty image or when no result can be made.
    // The caller's image is not changed; one handed over with std::move may be reused.
    std::optional<QImage> render(QImage image, const TrovaraCustomLUTSettings &settings) const;

    // The settings rendered and the result graded through `cube`, in one pass over the image: the
    // pixels of render() followed by CubeLUT::apply().
    std::optional<QImage> renderThenGrade(QImage image, const TrovaraCustomLUTSettings &settings,
                                          const CubeLUT &cube) const;
    // The image graded through `cube` and the settings rendered on the result, in one pass: the
    // pixels of CubeLUT::apply() followed by render().
    std::optional<QImage> gradeThenRender(QImage image, const CubeLUT &cube,
                                          const TrovaraCustomLUTSettings &settings) const;
    // The steps these run, for DevelopFilters: render() then the cube when there is one, or the cube
    // then render().
    std::vector<DevelopStep> renderThenGradeSteps(const TrovaraCustomLUTSettings &settings, const CubeLUT *cube) const;
    std::vector<DevelopStep> gradeThenRenderSteps(const CubeLUT &cube, const TrovaraCustomLUTSettings &settings) const;

    // Which filters run, in order, with which parameters.
    static std::vector<DevelopStep> plan(const TrovaraCustomLUTSettings &settings);
};

namespace TrovaraDevelopLUTBuilder {

// The .cube text of the colour-channel adjustments (header "LUT_3D_SIZE n" only).
QByteArray makeHSLCube(const TrovaraCustomLUTSettings &settings, int dimension = 32);

// The same lattice as numbers, each rounded to the six decimals the text carries, red fastest.
std::vector<float> hslCubeValues(const TrovaraCustomLUTSettings &settings, int dimension = 32);

} // namespace TrovaraDevelopLUTBuilder

} // namespace trovara
