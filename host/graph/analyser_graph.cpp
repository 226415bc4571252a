/*
 * Runs one analyser module over the host's reader. runAnalyser makes the analyser by class id,
 * names its output and input, joins a SourceFilter to it in a FilterGraph, runs the graph and
 * waits, polling the analyser's sample times for progress. After the wait it gathers the reader's
 * failure, the analyser's problem text and the buffer count before clearing the graph, then turns
 * the end event into that count or a CommandError.
 */
#include "host/graph/analyser_graph.h"

#include <cstdio>

#include "analysis/common/AnalyserInterfaces.h"
#include "host/analyse.h"
#include "host/cli.h"
#include "platform/com/Activation.h"
#include "platform/com/Registry.h"
#include "platform/dshow/FilterGraph.h"

namespace vorna::host {

using vorna::com::ComPtr;

namespace {

// The analyser's own words for its last refusal; empty when it has none.
std::string lastProblem(const ComPtr<IBaseFilter>& analyser) {
  ComPtr<IAnalyserDiagnostics> diagnostics = analyser.as<IAnalyserDiagnostics>();
  BSTR text = nullptr;
  // Only S_OK counts as an answer; a missing interface or any other status gives an empty text.
  // The BSTR is freed after conversion, and text that cannot be converted counts as empty.
  if (!diagnostics || diagnostics->GetLastProblem(&text) != S_OK) return {};
  std::string problem = vorna::com::bstrToUtf8(text).value_or("");
  SysFreeString(text);
  return problem;
}

}  // namespace

uint64_t runAnalyser(const AnalyserRun& run, const CMediaType& type, SourceFilter::Reader reader, Progress& progress) {
  ComPtr<IBaseFilter> analyser;
  std::string error;
  const HRESULT made = vorna::com::createInstance(run.clsid, nullptr, IBaseFilter::iid, analyser.outVoid(),
                                                  vorna::com::registryPath(), &error);
  // Not-registered errors are told apart from other failures so the message can give the register
  // command; the music analyser is in the sonvex module, any other kind in optrix.
  if (made == CLASS_E_CLASSNOTAVAILABLE || made == REGDB_E_CLASSNOTREG) {
    // The same advice as for an effect: the command that registers the
    // module built beside this program.
    const std::string registry = vorna::com::registryPath();
    const std::string module = builtModulePath(std::string(run.kind) == "music" ? "sonvex" : "optrix");
    throw CommandError(std::string("analyse ") + run.kind,
                       "the " + std::string(run.kind) + " analyser is not registered in " + registry +
                           "; register it with: vorna --registry " + registry + " register " + module);
  }
  if (FAILED(made)) {
    throw CommandError(std::string("analyse ") + run.kind,
                       "the " + std::string(run.kind) + " analyser module cannot be created (" + hresultName(made) +
                           (error.empty() ? "" : ": " + error) + ")");
  }
  ComPtr<IFileSinkFilter> sink = analyser.as<IFileSinkFilter>();
  ComPtr<IMediaAnalyser> media = analyser.as<IMediaAnalyser>();
  // The descriptor's name and the source's name are set through these two, so an analyser lacking
  // either cannot be run.
  if (!sink || !media) throw CommandError(std::string("analyse ") + run.kind, "the analyser lacks its interfaces");

  const std::u16string output = wideFileName(run.output), input = wideFileName(run.input);
  if (sink->SetFileName(output.c_str(), nullptr) != S_OK) throw CommandError(run.output, "the name was refused");
  if (media->SetSourceFileName(input.c_str()) != S_OK) throw CommandError(run.input, "the name was refused");

  ComPtr<FilterGraph> graph = FilterGraph::create();
  ComPtr<SourceFilter> source = SourceFilter::create(type, std::move(reader));
  if (!graph || !source) throw CommandError(run.input, "out of memory");
  graph->AddFilter(source.get(), u"source");
  graph->AddFilter(analyser.get(), u"analyser");
  // Pin 0 of each filter; a refusal here carries the analyser's own reason when it gives one.
  const HRESULT connected = graph->ConnectDirect(source->GetPin(0), analyser->GetPin(0), nullptr);
  if (FAILED(connected)) {
    const std::string problem = lastProblem(analyser);
    graph->clear();
    throw CommandError(run.input, "the " + std::string(run.kind) + " analyser refused the format (" + run.format + ")" +
                                      (problem.empty() ? "" : ": " + problem));
  }
  if (FAILED(graph->Run())) {
    graph->clear();
    throw CommandError(run.input, "the graph could not run");
  }

  GraphEvent event;
  for (;;) {
    // With progress shown, the wait returns every 100 ms so sample times can be read; without it,
    // one wait to the end. Any failing status loops again.
    const HRESULT hr = graph->WaitForCompletion(progress.enabled() ? 100 : -1, &event);
    if (SUCCEEDED(hr)) break;
    REFERENCE_TIME start = 0, stop = 0;
    if (progress.enabled() && media->GetSampleTimes(&start, &stop) == S_OK) {
      char detail[32];
      std::snprintf(detail, sizeof detail, "%.1f s", stop / 1e7);
      // Sample times are in 100-ns units: a stop of 150000000 is 15.0 s, which with a totalSeconds
      // of 60 gives 0.25; with totalSeconds 0 the fraction passed is -1.
      progress.update(run.totalSeconds > 0 ? stop / 1e7 / run.totalSeconds : -1.0, detail);
    }
  }
  progress.finish();
  // Read before clear, while both filters are still in the graph.
  const std::string failure = source->failure();
  const std::string problem = lastProblem(analyser);
  const uint64_t delivered = source->buffersDelivered();
  graph->clear();

  // Checked in this order: a completed run returns the count; otherwise a reader failure names the
  // input, the no-frames code gives "no frames", and anything else names the output with the
  // analyser's problem or the status name.
  if (event.code == EC_COMPLETE) return delivered;
  if (!failure.empty()) throw CommandError(run.input, failure);
  if (static_cast<HRESULT>(event.param1) == vorna::analysis::kNoFramesError) throw CommandError(run.input, "no frames");
  throw CommandError(run.output, problem.empty() ? std::string("Couldn't write descriptor file") + " (" +
                                                       hresultName(static_cast<HRESULT>(event.param1)) + ")"
                                                 : problem);
}

}  // namespace vorna::host
