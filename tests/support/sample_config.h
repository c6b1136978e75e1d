/* SPDX-License-Identifier: LGPL-2.1-or-later */
#pragma once

#include <string>

/* Configuration texts for the tests of the library state. */
namespace lc_test {

/* A complete configuration of a 1920x1080 camera, f = 16. */
inline const std::string sample_config = R"(# Lens of the test camera
[Fixmath]
MathFracBits=16
HWFracBits=4

[Coefficients]
NbrCoeffs=4
c1=1.0
c2=0.0
c3=-0.25
c4=0.125

[Control]
Mode=1
DisableImageStabilization=0
ForceBdcOff=0

[CoefficientControlData.c1]
ReadOnly=true
DefaultValue=1.0
Max=2.0
Min=0.5
Resolution=0.001

[CoefficientControlData.c2]
ReadOnly=false
DefaultValue=0.0
Max=1.0
Min=-1.0
Resolution=0.001

[CoefficientControlData.c3]
ReadOnly=false
DefaultValue=-0.25
Max=1.0
Min=-1.0
Resolution=0.001

[CoefficientControlData.c4]
ReadOnly=false
DefaultValue=0.125
Max=1.0
Min=-1.0
Resolution=0.001

[Alignment]
CropFactor=0.5
AlignmentSupport=true

[SensorAnalysisReadStatus]
SensorAnalysisRead=1

[OpticalAxis]
CfeValuesAreOffsets=0
x=960
y=540
r=800
ReadOnly=false
x_offset=0
y_offset=0
r_offset=0
WriteOnlyFromSensorAnalysis=0

[Camera]
NbrDevices=2
dev1=0
dev2=1
)";

} /* namespace lc_test */
