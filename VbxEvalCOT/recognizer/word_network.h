// The recognition network: nodes that each carry one HMM, their successors and a word id,
// with a start list and an end list (position 0: the free phone loop; position k >= 1: the
// k-th template added), and the builders of its forms.
#pragma once

#include <string>
#include <vector>

namespace recognizer {

class HmmModelSet;

struct NetworkNode {
  int model = 0;
  int word_id = -1;
  std::vector<int> successors;
};

class WordNetwork {
 public:
  int AddNode(int model, int word_id) {
    nodes_.push_back({model, word_id, {}});
    return int(nodes_.size()) - 1;
  }
  void Link(int from, int to) { nodes_[from].successors.push_back(to); }

  const std::vector<NetworkNode>& nodes() const { return nodes_; }
  int node_count() const { return int(nodes_.size()); }
  std::vector<int>& start_list() { return start_list_; }
  std::vector<int>& end_list() { return end_list_; }
  const std::vector<int>& start_list() const { return start_list_; }
  const std::vector<int>& end_list() const { return end_list_; }

  // Every node's model lies inside a set of model_count models.
  bool ModelsBelow(int model_count) const;

 private:
  std::vector<NetworkNode> nodes_;
  std::vector<int> start_list_;
  std::vector<int> end_list_;
};

// One model per distinct centre phone, the first in table order, silence and short pause left
// out; leaves the list unchanged for a set without names.
void BuildCentrePhoneList(const HmmModelSet& models, std::vector<int>* list);

// The free phone loop: a short-pause hub at position 0 of both lists, linked to and from a
// node per model of the list (the short pause itself left out).
void InitNetwork(WordNetwork* net, const std::vector<int>& models, int sp);

// A template of words: silence, then per word its pronunciations (entries whose word equals
// it) in parallel ending in one short pause, then silence. Entry needs members `word` and
// `phones` (model indices).
template <class Entry>
void AddDictionaryTemplate(WordNetwork* net, const std::vector<std::string>& words,
                           const std::vector<Entry>& dictionary, int sil, int sp) {
  int current = net->AddNode(sil, -1);
  net->start_list().push_back(current);
  for (int i = 0; i < int(words.size()); ++i) {
    const int pause = net->AddNode(sp, i);
    for (const Entry& entry : dictionary) {
      if (entry.word != words[i]) continue;
      int last = current;
      for (int model : entry.phones) {
        const int node = net->AddNode(model, i);
        net->Link(last, node);
        last = node;
      }
      net->Link(last, pause);
    }
    current = pause;
  }
  const int end = net->AddNode(sil, -1);
  net->end_list().push_back(current);
  net->Link(current, end);
}

// A template of one model sequence: word ids count the separator models before each node.
void AddModelListTemplate(WordNetwork* net, const std::vector<int>& models, int separator);

// A sentence loop around a hub model: each separator links back to the hub.
void AddSentenceLoop(WordNetwork* net, const std::vector<int>& models, int hub, int separator);

}  // namespace recognizer
