/*
 * Prepares 16-bit samples and computes the recogniser's feature rows. RemoveSilence compacts a
 * recording in place and scales the stretches it keeps through NormalizePeak. ComputeFeatures
 * takes a WaveBuffer through pre-emphasis, windowing, RealFft, a mel filter bank and a cosine
 * transform to 13 static columns. Mean subtraction needs those columns complete for all frames,
 * and the deltas come after it because they are taken from the finished static columns. RealFft
 * shares only a per-thread twiddle table between calls.
 */
#include "VbxEvalCOT/recognizer/front_end.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace recognizer {

namespace {

constexpr int kFrameSamples = 160;
constexpr int kMelChannels = 26;
constexpr int kCepstra = 12;
constexpr float kPi = 3.14159265358979323846f;

// Root mean square of samples[begin, end).
double Rms(const int16_t* samples, int begin, int end) {
  double sum = 0;
  // Summed in double because two full-scale squares already exceed a 32-bit int.
  for (int i = begin; i < end; ++i) sum += double(samples[i]) * samples[i];
  return end > begin ? std::sqrt(sum / (end - begin)) : 0.0;
}

// Moves samples[from, end) down to position to.
void MoveDown(int16_t* samples, int to, int from, int end) {
  // The ranges may overlap, which memmove allows and memcpy does not.
  if (end > from) std::memmove(samples + to, samples + from, size_t(end - from) * sizeof(int16_t));
}

}  // namespace

void WaveBuffer::Init(const int16_t* data, int count, int sample_rate) {
  samples.assign(data, data + std::max(count, 0));
  channels = 1;
  rate = sample_rate;
}

void WaveBuffer::Reset() {
  samples.clear();
  samples.shrink_to_fit();
  channels = 1;
  rate = 0;
}

bool NormalizePeak(int count, int16_t* samples) {
  if (count < 1600) return false;
  int peak = 0;
  // Widened to int first, since the magnitude of -32768 does not fit 16 bits.
  for (int i = 0; i < count; ++i) peak = std::max(peak, std::abs(int(samples[i])));
  if (peak < 1000) return false;
  if (peak < 25000) {
    // A peak of 5000 gives a gain of 5. No sample exceeds the peak, so the products stay within 16
    // bits.
    const float gain = 25000.0f / float(peak);
    for (int i = 0; i < count; ++i) samples[i] = int16_t(float(samples[i]) * gain);
  }
  return true;
}

int RemoveSilence(int16_t* samples, int count, double voiced_threshold) {
  if (count < 1600) return 0;
  int s = 0;
  int end = count;
  // One turn handles the stretch from s up to 30 quiet frames in a row or the end. It either
  // advances s past a kept stretch or shrinks end, so the loop terminates.
  while (s < end) {
    double sum = 0;
    double floor = 300.0;
    int quiet = 0;
    int k = s / kFrameSamples;
    int j = s;
    for (; j < end; ++j) {
      if (quiet >= 30) {
        // Never reach back into the segments already kept before s.
        const int from = std::max(s, j - 4800);
        MoveDown(samples, from, j, end);
        end -= j - from;
        j = from;
        break;
      }
      if (j / kFrameSamples == k) {
        sum += double(samples[j]) * samples[j];
      } else {
        const double rms = std::sqrt(sum / kFrameSamples);
        // The floor starts at 300 for the stretch and follows the quietest frame above 100. At 300
        // a frame below 900 is quiet; after a frame of 150 the limit falls to 450.
        if (rms < floor && rms > 100) floor = rms;
        ++k;
        sum = 0;
        if (rms / floor < 3) {
          ++quiet;
        } else {
          quiet = 0;
        }
      }
    }
    const int length = j - s;
    // The stretch is scaled by its own peak, so soft and loud passages reach the same level.
    // NormalizePeak leaves stretches under 1600 samples or with a peak below 1000 as they are.
    if (length > 1 && Rms(samples, s, j) >= voiced_threshold) {
      NormalizePeak(length, samples + s);
      s = j;
    } else {
      // The stretch is cut out and s stays, because the samples that followed now begin there.
      MoveDown(samples, s, j, end);
      end -= length;
    }
  }
  return end > 1600 ? end : 0;
}

int FrameCount(int sample_count, int rate) {
  // A 25 ms window advanced by 10 ms, rounded up: 16000 samples give (16000 - 400) / 160 = 97.5,
  // so 98 frames. The rate must not be 0.
  return int(std::ceil((double(sample_count) - 0.025 * rate) / (0.01 * rate)));
}

bool RealFft(float* values, int n) {
  if (n < 2 || (n & (n - 1)) != 0) return false;
  const int half = n / 2;
  // Complex FFT of the n / 2 points z_j = x_2j + i x_2j+1, bit-reversed then butterflies.
  for (int i = 1, j = 0; i < half; ++i) {
    // j counts in bit-reversed order by carrying from the top bit: for 8 points it runs 4, 2, 6,
    // 1, 5, 3, 7. Swapping only when i < j keeps a pair from being swapped back.
    int bit = half >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) {
      std::swap(values[2 * i], values[2 * j]);
      std::swap(values[2 * i + 1], values[2 * j + 1]);
    }
  }
  // Twiddle factors e^(-2 pi i k / n) for k < n / 2, kept per thread for the last n.
  thread_local std::vector<float> twiddles;
  thread_local int twiddle_n = 0;
  if (twiddle_n != n) {
    twiddles.resize(size_t(n));
    for (int k = 0; k < half; ++k) {
      twiddles[2 * k] = float(std::cos(-2.0 * M_PI * k / n));
      twiddles[2 * k + 1] = float(std::sin(-2.0 * M_PI * k / n));
    }
    twiddle_n = n;
  }
  for (int len = 2; len <= half; len <<= 1) {
    const int stride = n / len;  // e^(-2 pi i k / len) is twiddle k * stride
    for (int k = 0; k < len / 2; ++k) {
      const float wr = twiddles[2 * size_t(k * stride)];
      const float wi = twiddles[2 * size_t(k * stride) + 1];
      for (int start = 0; start < half; start += len) {
        float* a = values + 2 * (start + k);
        float* b = values + 2 * (start + k + len / 2);
        const float tr = b[0] * wr - b[1] * wi;
        const float ti = b[0] * wi + b[1] * wr;
        b[0] = a[0] - tr;
        b[1] = a[1] - ti;
        a[0] += tr;
        a[1] += ti;
      }
    }
  }
  // Split into the spectrum of the real input.
  const float z0r = values[0];
  const float z0i = values[1];
  // Bins 0 and n / 2 of a real signal have no imaginary part, so they share the first pair: the
  // input 1, 2 gives 3 and -1.
  values[0] = z0r + z0i;
  values[1] = z0r - z0i;
  // Bins k and half - k are built from the same two inputs, so both are read before either is
  // written. In the middle they coincide and one write is enough.
  for (int k = 1; k <= half / 2; ++k) {
    const int m = half - k;
    const float ar = values[2 * k], ai = values[2 * k + 1];
    const float br = values[2 * m], bi = values[2 * m + 1];
    // Even part E = (Z_k + conj Z_m) / 2, odd part O = (Z_k - conj Z_m) / 2i.
    const float er = 0.5f * (ar + br), ei = 0.5f * (ai - bi);
    const float or_ = 0.5f * (ai + bi), oi = -0.5f * (ar - br);
    const float wr = twiddles[2 * size_t(k)], wi = twiddles[2 * size_t(k) + 1];
    const float tr = or_ * wr - oi * wi;
    const float ti = or_ * wi + oi * wr;
    values[2 * k] = er + tr;
    values[2 * k + 1] = ei + ti;
    if (m != k) {
      // X_m = conj(E) - conj(w_k O) by symmetry.
      values[2 * m] = er - tr;
      values[2 * m + 1] = -(ei - ti);
    }
  }
  return true;
}

std::unique_ptr<FeatureMatrix> ComputeFeatures(const WaveBuffer& wave, bool mean_subtraction) {
  const int rate = wave.rate;
  const int n = int(wave.samples.size());
  const int frames = std::max(0, FrameCount(n, rate));
  if (frames > kMaxFrames) return nullptr;
  auto out = std::make_unique<FeatureMatrix>(frames, kFeatureDim);
  if (frames == 0) return out;

  // At 16000 Hz this gives windows of 400 samples, a shift of 160, a transform of 512 points and
  // 256 bins.
  const int frame_len = int(0.025 * rate + 0.5);
  const int shift = int(0.01 * rate + 0.5);
  int fft_len = 2;
  while (fft_len < frame_len) fft_len *= 2;
  const int bins = fft_len / 2;

  // Pre-emphasis over the whole recording.
  const int16_t* x = wave.samples.data();
  std::vector<float> y(size_t(std::max(n - 1, 0)));
  // The first sample has no predecessor, so y is one shorter than the recording.
  for (int i = 1; i < n; ++i) y[i - 1] = float(x[i]) - 0.97f * float(x[i - 1]);

  std::vector<float> window(frame_len);
  for (int i = 0; i < frame_len; ++i) {
    window[i] = 0.54f - 0.46f * std::cos(2.0f * kPi * float(i) / float(frame_len - 1));
  }

  // Mel filter bank: per channel its bin range and weights.
  auto mel = [](float f) { return 1127.0f * std::log(1.0f + f / 700.0f); };
  const float mel_max = mel(float(rate) / 2.0f);
  float points[kMelChannels + 2];
  points[0] = 0.0f;
  for (int i = 1; i <= kMelChannels; ++i) points[i] = mel_max * float(i) / float(kMelChannels + 1);
  points[kMelChannels + 1] = mel_max;
  const float spacing = (float(rate) / 2.0f) / float(bins);
  int first_bin[kMelChannels], last_bin[kMelChannels];
  std::vector<float> weights(size_t(kMelChannels) * bins, 0.0f);
  for (int c = 0; c < kMelChannels; ++c) {
    const float left = points[c], centre = points[c + 1], right = points[c + 2];
    // Converts the channel's mel edges back to hertz and then to bins; adding 1 before the floor
    // starts at the bin above the left edge.
    first_bin[c] =
        left == 0.0f ? 0 : int(std::floor(700.0f * (std::exp(left / 1127.0f) - 1.0f) / spacing + 1.0f));
    last_bin[c] = std::min(bins - 1,
                           int(std::floor(700.0f * (std::exp(right / 1127.0f) - 1.0f) / spacing)));
    for (int b = first_bin[c]; b <= last_bin[c]; ++b) {
      const float m = 1127.0f * std::log(1.0f + float(b) * spacing / 700.0f);
      // The weight climbs from 0 at the left edge to 1 at the centre and falls back to 0 at the
      // right edge, measured in mel.
      weights[size_t(c) * bins + b] = m <= centre ? (m - left) / (centre - left) : (right - m) / (right - centre);
    }
  }
  float dct[kCepstra + 1][kMelChannels];
  for (int k = 1; k <= kCepstra; ++k) {
    for (int j = 0; j < kMelChannels; ++j) {
      dct[k][j] = std::cos(kPi * float(k) * (float(j) + 0.5f) / float(kMelChannels));
    }
  }
  const float dct_scale = std::sqrt(2.0f / float(kMelChannels));
  float lifter[kCepstra + 1];
  // Weights the higher cepstra up, as they are small by nature; the factor peaks at 12 for k = 11.
  for (int k = 1; k <= kCepstra; ++k) lifter[k] = 1.0f + 11.0f * std::sin(kPi * float(k) / 22.0f);

  std::vector<float> buffer(fft_len);
  std::vector<float> power(bins);
  const int y_len = int(y.size());
  for (int t = 0; t < frames; ++t) {
    const int start = shift * t;
    std::fill(buffer.begin(), buffer.end(), 0.0f);
    // A last frame that runs past the recording keeps the zeros from the fill above.
    for (int i = 0; i < frame_len && start + i < y_len; ++i) buffer[i] = window[i] * y[start + i];
    RealFft(buffer.data(), fft_len);
    power[0] = 0.0f;  // no channel weighs bin 0
    for (int k = 1; k < bins; ++k) power[k] = buffer[2 * k] * buffer[2 * k] + buffer[2 * k + 1] * buffer[2 * k + 1];
    float fbank[kMelChannels];
    for (int c = 0; c < kMelChannels; ++c) {
      float sum = 0.0f;
      const float* w = weights.data() + size_t(c) * bins;
      for (int b = first_bin[c]; b <= last_bin[c]; ++b) sum += w[b] * power[b];
      // The lower bound of 1 keeps the logarithm defined and non-negative for silent frames.
      fbank[c] = std::log(std::max(1.0f, sum));
    }
    float* row = out->Row(t);
    float c0 = 0.0f;
    for (int j = 0; j < kMelChannels; ++j) c0 += fbank[j];
    for (int k = 1; k <= kCepstra; ++k) {
      float sum = 0.0f;
      for (int j = 0; j < kMelChannels; ++j) sum += fbank[j] * dct[k][j];
      row[k - 1] = dct_scale * sum * lifter[k];
    }
    row[kCepstra] = dct_scale * c0;
  }

  if (mean_subtraction) {
    // Covers C0 too, which sits in the last static column. The return for 0 frames above keeps the
    // division valid.
    for (int d = 0; d < kStaticDim; ++d) {
      float sum = 0.0f;
      for (int t = 0; t < frames; ++t) sum += out->Row(t)[d];
      const float mean = sum / float(frames);
      for (int t = 0; t < frames; ++t) out->Row(t)[d] -= mean;
    }
  }

  // Deltas of columns [from, from + 13) into [to, to + 13), frame indices clamped.
  auto deltas = [&](int from, int to) {
    for (int t = 0; t < frames; ++t) {
      for (int d = 0; d < kStaticDim; ++d) {
        float v = 0.0f;
        for (int k = 1; k <= 2; ++k) {
          const int ahead = std::min(t + k, frames - 1);
          const int behind = std::max(t - k, 0);
          v += float(k) * (out->Row(ahead)[from + d] - out->Row(behind)[from + d]);
        }
        // The divisor is 2 * (1 + 4), which makes the result a slope per frame: a column rising by
        // 1 gives (2 + 8) / 10 = 1. Clamping halves that at the first frame, to (1 + 4) / 10.
        out->Row(t)[to + d] = v / 10.0f;
      }
    }
  };
  // The order is fixed, as the second call reads the columns the first one writes.
  deltas(0, kStaticDim);
  deltas(kStaticDim, 2 * kStaticDim);
  return out;
}

}  // namespace recognizer
