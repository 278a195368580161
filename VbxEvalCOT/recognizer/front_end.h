// Audio preparation and the acoustic front end: silence removal, peak scaling and the
// 39-dimensional cepstral features (12 cepstra and C0, deltas, delta-deltas) per 10 ms.
// All steps take signed 16-bit mono samples at 16000 Hz.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace recognizer {

inline constexpr int kSampleRate = 16000;
inline constexpr int kFeatureDim = 39;
inline constexpr int kStaticDim = 13;
// The most frames a feature matrix holds (about 500 s of audio).
inline constexpr int kMaxFrames = 49999;

// A recording as the recogniser holds it: its own copy of the samples.
struct WaveBuffer {
  std::vector<int16_t> samples;
  int channels = 1;
  int rate = 0;

  void Init(const int16_t* data, int count, int sample_rate = kSampleRate);
  void Reset();
};

// Row-major float matrix, zero-filled when allocated.
class FeatureMatrix {
 public:
  FeatureMatrix(int rows, int cols) : rows_(rows), cols_(cols), data_(size_t(rows) * cols) {}
  int rows() const { return rows_; }
  int cols() const { return cols_; }
  float* Row(int i) { return data_.data() + size_t(i) * cols_; }
  const float* Row(int i) const { return data_.data() + size_t(i) * cols_; }

 private:
  int rows_;
  int cols_;
  std::vector<float> data_;
};

// Scales the samples so that the peak becomes 25000 when it lies in 1000..24999. False (and
// nothing changed) for fewer than 1600 samples or a peak below 1000; true otherwise.
bool NormalizePeak(int count, int16_t* samples);

// Removes runs of 30 quiet frames and quiet stretches in place and peak-scales the voiced
// stretches; returns the new count, 0 when 1600 samples or fewer remain.
int RemoveSilence(int16_t* samples, int count, double voiced_threshold = 100.0);

// The frame count the front end yields for a sample count at 16 kHz (may be 0 or negative).
int FrameCount(int sample_count, int rate = kSampleRate);

// Features of the whole recording: T rows of 39 values, with the static columns' means
// subtracted when asked. Null when the recording yields more than kMaxFrames frames; a
// matrix of 0 rows when it yields none.
std::unique_ptr<FeatureMatrix> ComputeFeatures(const WaveBuffer& wave, bool mean_subtraction);

// In-place DFT of n real values (n a power of two, at least 2): bin k's real and imaginary
// parts in positions 2k and 2k + 1 for 0 < k < n / 2; position 0 holds bin 0 and position 1
// bin n / 2. False, nothing done, for any other n.
bool RealFft(float* values, int n);

}  // namespace recognizer
