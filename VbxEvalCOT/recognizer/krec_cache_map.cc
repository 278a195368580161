#include "VbxEvalCOT/recognizer/krec_cache_map.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

#include "VbxEvalCOT/recognizer/hmm_model_set.h"
#include "VbxEvalCOT/recognizer/word_network.h"
#include "platform/path/path.h"

namespace recognizer {

namespace {
constexpr size_t kSpillCellBytes = 20;
constexpr int kMaxActiveAfterPruning = 900;
}  // namespace

KRecCacheMap::KRecCacheMap() = default;

KRecCacheMap::~KRecCacheMap() { Reset(); }

void KRecCacheMap::SetSpillFolder(const std::string& folder) { prefix_ = folder; }

std::string KRecCacheMap::SpillFileName(int block) const {
  char name[64];
  std::snprintf(name, sizeof name, "KRecCacheMap_%d_%d", int(getpid()), block);
  return path::Join(prefix_, name);
}

void KRecCacheMap::Reset() {
  for (int block : written_) std::remove(path::ToFs(SpillFileName(block)).c_str());
  written_.clear();
  read_.clear();
  ring_.reset();
  ring_size_ = 0;
  frame_max_.clear();
  frame_average_.clear();
  progress_ = 0;
  decoded_ = 0;
  frames_ = 0;
  failed_ = false;
}

void KRecCacheMap::Prepare(int frames) {
  Reset();
  if (net_ == nullptr || models_ == nullptr) return;
  const int nodes = std::max(net_->node_count(), 1);
  if (budget_mb_ > 0) {
    const uint64_t rows = uint64_t(budget_mb_) * 1048576u / (72u * uint64_t(nodes));
    ring_rows_ = int(std::clamp<uint64_t>(rows, 1, uint64_t(std::numeric_limits<int>::max())));
  }
  row_cells_ = size_t(3) * net_->node_count();
  frames_ = std::max(frames, 0);
  const size_t rows = size_t(std::min(ring_rows_, std::max(frames_, 1)));
  ring_size_ = rows * row_cells_;
  ring_ = std::make_unique_for_overwrite<Cell[]>(ring_size_);
  frame_max_.assign(size_t(frames_), 0.0);
  frame_average_.assign(size_t(frames_), 0.0);
}

void KRecCacheMap::Relax(int node, int from_state, double score, int source, const float* x, Cell* row,
                         int depth) {
  const NetworkNode& n = net_->nodes()[node];
  const float* to_state = models_->TransitionRow(n.model, from_state);  // to-states 1..5
  Cell* cells = row + size_t(node) * 3;
  for (int to = 2; to <= 4; ++to) {
    const double e = to_state[to - 1];
    if (e <= kLogZero) continue;
    const double h = models_->StateLogLikelihood(x, n.model, to);
    Cell& c = cells[to - 2];
    c.emission = h;
    const double total = score + e + h;
    if (c.back < 0 || total > c.score) {
      c.score = total;
      c.back = source;
    }
  }
  const double exit = to_state[4];
  // An exit leads into every successor's entry state; a cycle of models that can be crossed
  // without emitting ends after as many steps as the network has nodes.
  if (exit <= kLogZero || depth >= net_->node_count()) return;
  for (int next : n.successors) Relax(next, 1, score + exit, source, x, row, depth + 1);
}

void KRecCacheMap::Prune(Cell* row) {
  double best = 0;
  bool have_best = false;
  for (size_t i = 0; i < row_cells_; ++i) {
    if (row[i].back < 0 || row[i].score == 0) continue;
    if (!have_best || row[i].score > best) best = row[i].score;
    have_best = true;
  }
  if (!have_best) return;
  double threshold = best - beam_;
  for (;;) {
    int count = 0;
    double lowest = best;
    for (size_t i = 0; i < row_cells_; ++i) {
      if (row[i].back < 0) continue;
      if (row[i].score < threshold) {
        row[i].back = -1;
        continue;
      }
      ++count;
      lowest = std::min(lowest, row[i].score);
    }
    if ((count != 0 && count <= kMaxActiveAfterPruning) || lowest >= best) return;
    threshold = (best + lowest) / 2;
  }
}

bool KRecCacheMap::WriteSpill(int block) {
  std::FILE* f = std::fopen(path::ToFs(SpillFileName(block)).c_str(), "wb");
  if (f == nullptr) return false;
  written_.push_back(block);
  io_buffer_.resize(row_cells_ * kSpillCellBytes);
  bool ok = true;
  for (int r = 0; r < ring_rows_ && ok; ++r) {
    const Cell* row = ring_.get() + size_t(r) * row_cells_;
    char* out = io_buffer_.data();
    for (size_t i = 0; i < row_cells_; ++i, out += kSpillCellBytes) {
      std::memcpy(out, &row[i].emission, 8);
      std::memcpy(out + 8, &row[i].score, 8);
      std::memcpy(out + 16, &row[i].back, 4);
    }
    ok = std::fwrite(io_buffer_.data(), 1, io_buffer_.size(), f) == io_buffer_.size();
  }
  return std::fclose(f) == 0 && ok;
}

bool KRecCacheMap::ReadSpill(int block) {
  std::FILE* f = std::fopen(path::ToFs(SpillFileName(block)).c_str(), "rb");
  if (f == nullptr) return false;
  read_.push_back(block);
  io_buffer_.resize(row_cells_ * kSpillCellBytes);
  bool ok = true;
  for (int r = 0; r < ring_rows_ && ok; ++r) {
    ok = std::fread(io_buffer_.data(), 1, io_buffer_.size(), f) == io_buffer_.size();
    Cell* row = ring_.get() + size_t(r) * row_cells_;
    const char* in = io_buffer_.data();
    for (size_t i = 0; ok && i < row_cells_; ++i, in += kSpillCellBytes) {
      std::memcpy(&row[i].emission, in, 8);
      std::memcpy(&row[i].score, in + 8, 8);
      std::memcpy(&row[i].back, in + 16, 4);
    }
  }
  std::fclose(f);
  return ok;
}

bool KRecCacheMap::Decode(const FeatureMatrix& features, int first, int frames) {
  if (net_ == nullptr || models_ == nullptr || ring_ == nullptr) return true;
  frames = std::min({frames, frames_, features.rows()});
  for (int a = std::max(first, 0); a < frames; ++a) {
    models_->ResetFrame();
    const float* x = features.Row(a);
    Cell* row = RowOf(a);
    if (a == 0) {
      std::fill(row, row + row_cells_, kInactive);
      for (int node : net_->start_list()) {
        const int model = net_->nodes()[node].model;
        const double h = models_->StateLogLikelihood(x, model, 2);
        Cell& c = row[size_t(node) * 3];
        c.emission = h;
        c.score = h;
        c.back = 0;
      }
    } else {
      if (a % ring_rows_ == 0 && !WriteSpill(a / ring_rows_)) {
        failed_ = true;
        return false;
      }
      const Cell* previous = RowOf(a - 1);
      std::fill(row, row + row_cells_, kInactive);
      for (size_t i = 0; i < row_cells_; ++i) {
        if (previous[i].back < 0) continue;
        Relax(int(i / 3), int(i % 3) + 2, previous[i].score, int(i), x, row, 0);
      }
    }
    frame_max_[a] = models_->frame_max();
    frame_average_[a] = models_->frame_average();
    if (beam_ != 0) Prune(row);
    ++decoded_;
    progress_ = int(100LL * a / frames_);
  }
  return true;
}

int KRecCacheMap::BestEndIndex(int first) const {
  if (decoded_ == 0 || net_ == nullptr) return -1;
  const Cell* row = RowOf(decoded_ - 1);
  const std::vector<int>& ends = net_->end_list();
  int best = -1;
  double best_score = 0;
  for (int p = std::max(first, 0); p < int(ends.size()); ++p) {
    bool have = false;
    double node_best = 0;
    for (int s = 0; s < 3; ++s) {
      const Cell& c = row[size_t(ends[p]) * 3 + s];
      if (c.back < 0 || c.score == 0) continue;
      if (!have || c.score > node_best) node_best = c.score;
      have = true;
    }
    if (have && (best < 0 || node_best > best_score)) {
      best = p;
      best_score = node_best;
    }
  }
  return best;
}

int KRecCacheMap::ActiveCellsOfLastRow() const {
  if (decoded_ == 0) return 0;
  const Cell* row = RowOf(decoded_ - 1);
  return int(std::count_if(row, row + row_cells_, [](const Cell& c) { return c.back >= 0; }));
}

std::unique_ptr<Alignment> KRecCacheMap::Backtrace(int start_node, int end_node) {
  if (decoded_ == 0 || failed_ || net_ == nullptr) return nullptr;
  const int n = decoded_;
  int j = 3 * end_node + 2;
  const Cell* last = RowOf(n - 1);
  while (j >= 3 * start_node && (j >= int(row_cells_) || last[j].back < 0)) --j;
  if (j < 3 * start_node || j < 0) return nullptr;
  auto out = std::make_unique<Alignment>(n);
  for (int i = n - 1; i >= 0; --i) {
    const Cell& c = RowOf(i)[j];
    const NetworkNode& node = net_->nodes()[size_t(j / 3)];
    out->word_id[i] = node.word_id;
    out->model[i] = node.model;
    out->state_code[i] = node.model * 10 + j % 3 + 2;
    out->score[i] = c.score;
    out->emission[i] = c.emission;
    out->frame_max[i] = frame_max_[i];
    out->frame_average[i] = frame_average_[i];
    j = c.back;
    if (j < 0 || j >= int(row_cells_)) break;
    if (i % ring_rows_ == 0 && i > 0 && !ReadSpill(i / ring_rows_)) {
      failed_ = true;
      return nullptr;
    }
  }
  return out;
}

}  // namespace recognizer
