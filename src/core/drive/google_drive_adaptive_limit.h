#pragma once

#include <QString>

#include <optional>

namespace trovara {

// The number of parallel Drive uploads, moved by each finished upload: up after two fast
// transfers in a row, down after two slow ones, down by one per failure, halved when Drive
// limits the rate; never below 1 and, after a success, never above the machine's cap.
struct GoogleDriveAdaptiveLimit
{
    int limit = 3;
    int fastTransferSamples = 0;
    int slowTransferSamples = 0;
    // Bytes per second, smoothed with weight 0.3 for the newest sample; 0 before the first.
    double smoothedUploadThroughput = 0;

    // One finished upload: its error text, whether it was a duplicate, its measured throughput.
    void apply(const std::optional<QString> &errorMessage, bool isDuplicate, double bytesPerSecond, int cap);
};

} // namespace trovara
