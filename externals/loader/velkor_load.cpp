// velkor_load: fills a loop buffer from its autosave file ("autoload") or from a file of
// the same name in the load directory ("load"), then reports the sample count and a bang,
// in that order, so that the patch can hand the count to the recorder before "loaded".
#include "file_path.h"
#include "loop_buffer.h"
#include "loop_file_reader.h"
#include "pd_glue.h"

#include <m_pd.h>

#include <cstdio>

namespace {

constexpr size_t kReadBufBytes = velkor::kReadChunkSamples * sizeof(float);

t_class* velkor_load_class;

struct t_velkor_load {
  t_object x_obj;
  t_outlet* out_count;
  t_outlet* out_done;
  t_symbol* array_name;
  float* read_buf;  // kReadBufBytes
  t_symbol* auto_dir;
  velkor::FilePath auto_path;
  t_symbol* load_dir;
  velkor::FilePath load_path;
};
static_assert(velkor::is_pd_object<t_velkor_load>());

// The file an operation reads: "autoload" the autosave file, "load" the load file.
enum class Source { kAutosave, kLoadFolder };

// The path of the operation's file, built once its folder exists (a folder missing now
// is looked for again at the next operation); null while it is missing. Each operation
// needs only its own folder: a first take comes back after a restart although no saved
// copy has made the load folder yet.
const velkor::FilePath* file_path(t_velkor_load* x, Source source) {
  const bool autosave = source == Source::kAutosave;
  velkor::FilePath* path = autosave ? &x->auto_path : &x->load_path;
  const char* dir = (autosave ? x->auto_dir : x->load_dir)->s_name;
  if (path->size == 0 && velkor::directory_exists(dir)) {
    velkor::build_file_path(path, dir, x->array_name->s_name, autosave ? "_auto" : "");
  }
  return path->size != 0 ? path : nullptr;
}

// Says on the console what a load of `path` found wrong; nothing when all was well.
void report_read(t_velkor_load* x, const char* path, const velkor::LoopFileRead& read) {
  const char* array = x->array_name->s_name;
  switch (read.outcome) {
    case velkor::LoopFileOutcome::kLoaded:
      if (read.unplayable > 0) {
        pd_error(x, "velkor_load: %s is damaged: %d samples that cannot be played "
                    "(infinite, NaN or beyond %g) loaded into %s as silence",
                 path, read.unplayable, static_cast<double>(velkor::kLargestPlayableSample),
                 array);
      }
      return;
    case velkor::LoopFileOutcome::kEmpty:
      post("velkor_load: %s is empty; %s is left as it is", path, array);
      return;
    case velkor::LoopFileOutcome::kNoWholeSample:
      pd_error(x, "velkor_load: %s is damaged: %ld bytes, not one whole sample; %s is left "
                  "as it is", path, read.size, array);
      return;
    case velkor::LoopFileOutcome::kUnreadable:
      pd_error(x, "velkor_load: cannot read %s; %s is left as it is", path, array);
      return;
    case velkor::LoopFileOutcome::kCutShort:
      pd_error(x, "velkor_load: %s shrank while it was read: %d samples loaded into %s, "
                  "the rest silent", path, read.samples, array);
      return;
  }
}

// Reads the operation's file into the array. Returns false on a failure (no array, file
// not openable, a file that cannot be loaded); otherwise stores the count to report. A
// missing folder touches nothing: "autoload" reports 0 (no loop came back), "load" fails
// as for a missing file, so that an undo without a saved copy keeps the loop that plays.
bool load_file(t_velkor_load* x, Source source, int* count) {
  // Looked up at every operation: the array may have been resized or deleted since.
  int array_size = 0;
  t_word* array_data = nullptr;
  if (!velkor::find_loop_buffer(x->array_name, &array_size, &array_data)) {
    return false;
  }
  const velkor::FilePath* path = file_path(x, source);
  if (!path) {
    *count = 0;
    return source == Source::kAutosave;
  }
  FILE* file = velkor::open_loop_file(path->text);
  if (!file) {
    return false;
  }
  velkor::LoopFileRead read = velkor::read_loop_file(file, array_data, array_size, x->read_buf);
  fclose(file);
  report_read(x, path->text, read);
  *count = read.samples;
  return read.outcome == velkor::LoopFileOutcome::kLoaded;
}

// "autoload" always ends with a bang, so that a patch can carry on after start-up
// whether or not a loop came back.
void velkor_load_autoload(t_velkor_load* x) {
  int count = 0;
  if (load_file(x, Source::kAutosave, &count)) {
    outlet_float(x->out_count, static_cast<t_float>(count));
  }
  outlet_bang(x->out_done);
}

// "load" is silent on a failure.
void velkor_load_load(t_velkor_load* x) {
  int count = 0;
  if (load_file(x, Source::kLoadFolder, &count)) {
    outlet_float(x->out_count, static_cast<t_float>(count));
    outlet_bang(x->out_done);
  }
}

void velkor_load_free(t_velkor_load* x) {
  outlet_free(x->out_count);
  outlet_free(x->out_done);
  if (x->read_buf) {
    freebytes(x->read_buf, kReadBufBytes);
  }
  velkor::free_file_path(&x->auto_path);
  velkor::free_file_path(&x->load_path);
}

void* velkor_load_new(t_symbol* array_name, t_symbol* auto_dir, t_symbol* load_dir) {
  auto* x = reinterpret_cast<t_velkor_load*>(pd_new(velkor_load_class));
  x->array_name = array_name;
  x->out_count = outlet_new(&x->x_obj, &s_float);
  x->out_done = outlet_new(&x->x_obj, &s_bang);
  x->auto_dir = auto_dir;
  x->load_dir = load_dir;
  x->read_buf = static_cast<float*>(getbytes(kReadBufBytes));
  if (!x->read_buf) {
    pd_free(&x->x_obj.ob_pd);
    return nullptr;
  }
  return x;
}

}  // namespace

VELKOR_EXPORT void velkor_load_setup(void) {
  velkor_load_class = class_new(gensym("velkor_load"), velkor::creator(velkor_load_new),
                                velkor::method(velkor_load_free), sizeof(t_velkor_load),
                                CLASS_DEFAULT, A_DEFSYM, A_DEFSYM, A_DEFSYM, A_NULL);
  class_addmethod(velkor_load_class, velkor::method(velkor_load_load), gensym("load"),
                  A_NULL);
  class_addmethod(velkor_load_class, velkor::method(velkor_load_autoload),
                  gensym("autoload"), A_NULL);
}
