// Messages as Pd dispatches them (m_class.c, m_obj.c): special selectors first, then the
// method table, then the "anything" method; methods are called with pointer and float
// arguments in separate groups, exactly as Pd calls them; inlets forward, rename or store
// what reaches them; an outlet records what it sends and delivers it along its
// connections, depth first.
#include "host.h"

#include <algorithm>

namespace pdhost {
namespace {

using t_fun0 = void* (*)(t_floatarg, t_floatarg, t_floatarg, t_floatarg, t_floatarg);
using t_fun1 = void* (*)(t_int, t_floatarg, t_floatarg, t_floatarg, t_floatarg, t_floatarg);
using t_fun2 = void* (*)(t_int, t_int, t_floatarg, t_floatarg, t_floatarg, t_floatarg,
                         t_floatarg);
using t_fun3 = void* (*)(t_int, t_int, t_int, t_floatarg, t_floatarg, t_floatarg,
                         t_floatarg, t_floatarg);
using t_fun4 = void* (*)(t_int, t_int, t_int, t_int, t_floatarg, t_floatarg, t_floatarg,
                         t_floatarg, t_floatarg);
using t_gimme = void* (*)(void*, t_symbol*, int, t_atom*);
using t_gimme_new = void* (*)(t_symbol*, int, t_atom*);

}  // namespace


// A gimme signature takes the raw atoms. Any other type list is unpacked into up to four pointer
// slots and five float slots, and fn is cast to the fixed signature with that many leading t_int
// parameters, so pointer and float arguments reach it in separate groups.
bool call_typed(t_method fn, const std::vector<t_atomtype>& types, void* self, t_symbol* s,
                int argc, const t_atom* argv, void** result, const char* who) {
  // A creator has no object, so it gets the gimme form without the self pointer.
  if (types.size() == 1 && types[0] == A_GIMME) {
    auto* av = const_cast<t_atom*>(argv);
    void* r = self ? reinterpret_cast<t_gimme>(fn)(self, s, argc, av)
                   : reinterpret_cast<t_gimme_new>(fn)(s, argc, av);
    if (result) *result = r;
    return true;
  }
  // Unused slots are passed as 0.
  t_int ai[4] = {0, 0, 0, 0};
  t_floatarg ad[5] = {0, 0, 0, 0, 0};
  int ni = 0, nd = 0;
  // The object takes the first pointer slot, which leaves at most three symbol arguments for a
  // method.
  if (self) ai[ni++] = reinterpret_cast<t_int>(self);
  for (t_atomtype type : types) {
    switch (type) {
      case A_FLOAT:
        // A required float with no atom left is an error; otherwise it joins the optional path,
        // where running out of atoms gives 0. Example: types {A_FLOAT, A_DEFFLOAT} with atoms [3]
        // give ad = {3, 0}.
        if (!argc) goto bad;
        [[fallthrough]];
      case A_DEFFLOAT:
        // More than five floats cannot fit the fixed signatures.
        if (nd >= 5) goto bad;
        if (!argc) {
          ad[nd++] = 0;
        } else if (argv->a_type == A_FLOAT) {
          ad[nd++] = argv->a_w.w_float;
          argc--, argv++;
        } else {
          goto bad;
        }
        break;
      case A_SYMBOL:
        if (!argc) goto bad;
        [[fallthrough]];
      case A_DEFSYM:
        if (ni >= 4) goto bad;
        // A missing optional symbol becomes the empty symbol.
        if (!argc) {
          ai[ni++] = reinterpret_cast<t_int>(&s_);
        } else if (argv->a_type == A_SYMBOL) {
          ai[ni++] = reinterpret_cast<t_int>(argv->a_w.w_symbol);
          argc--, argv++;
        } else if (!self && argv->a_type == A_FLOAT && argv->a_w.w_float == 0) {
          ai[ni++] = reinterpret_cast<t_int>(&s_);  // Pd's creator quirk
          argc--, argv++;
        } else {
          goto bad;
        }
        break;
      // A method declared A_CANT cannot be reached by a message, so the call is refused.
      case A_CANT:
        fault(std::string("message '") + s->s_name + "' to " + who +
              " is for the host only (A_CANT)");
        return false;
      default:
        break;
    }
  }
  {
    void* r = nullptr;
    // ni counts the pointer slots including self, and it picks the signature. Atoms left after the
    // declared types are ignored.
    switch (ni) {
      case 0: r = reinterpret_cast<t_fun0>(fn)(ad[0], ad[1], ad[2], ad[3], ad[4]); break;
      case 1: r = reinterpret_cast<t_fun1>(fn)(ai[0], ad[0], ad[1], ad[2], ad[3], ad[4]); break;
      case 2:
        r = reinterpret_cast<t_fun2>(fn)(ai[0], ai[1], ad[0], ad[1], ad[2], ad[3], ad[4]);
        break;
      case 3:
        r = reinterpret_cast<t_fun3>(fn)(ai[0], ai[1], ai[2], ad[0], ad[1], ad[2], ad[3],
                                         ad[4]);
        break;
      default:
        r = reinterpret_cast<t_fun4>(fn)(ai[0], ai[1], ai[2], ai[3], ad[0], ad[1], ad[2],
                                         ad[3], ad[4]);
        break;
    }
    if (result) *result = r;
    return true;
  }
// Every failed conversion ends here, naming the message and the receiver.
bad:
  fault(std::string("bad arguments for message '") + s->s_name + "' to " + who);
  return false;
}

namespace {

// Records the class name and the selector as a fault; nothing else is called.
void no_method(t_pd* x, t_symbol* s) {
  fault(std::string(class_name_of(x)) + ": no method for '" + s->s_name + "'");
}

// The last fallback: the anything method gets the selector unchanged, and without one the message
// is a fault.
void call_any(t_pd* x, t_symbol* s, int argc, const t_atom* argv) {
  if ((*x)->any_method) {
    reinterpret_cast<t_gimme>((*x)->any_method)(x, s, argc, const_cast<t_atom*>(argv));
  } else {
    no_method(x, s);
  }
}

// A list that no method takes is spread over the inlets, right to left (obj_list).
void distribute_list(t_object* object, int argc, const t_atom* argv) {
  // Without an object record there are no known inlets, so the whole list goes to the anything
  // handler.
  ObjectInfo* info = info_of(object);
  if (!info) {
    call_any(&object->ob_pd, &s_list, argc, argv);
    return;
  }
  // Atoms beyond the number of inlets are dropped. Example: list 1 2 3 4 on an object with three
  // inlets sends 3 to inlet 2, then 2 to inlet 1, then 1 to the object itself.
  int n = std::min<int>(argc, static_cast<int>(info->inlets.size()));
  // Going right to left stores the secondary inlets before the first atom reaches the main inlet,
  // where it may act on those values.
  for (int i = n - 1; i >= 1; i--) {
    const char* sel = argv[i].a_type == A_SYMBOL ? "symbol" : "float";
    send_to_inlet(object, i, sel,
                  {argv[i].a_type == A_SYMBOL ? Arg(argv[i].a_w.w_symbol->s_name)
                                              : Arg(argv[i].a_w.w_float)});
  }
  // The first atom goes back through typedmess as a float or a symbol, so the class's own handler
  // for that selector is used.
  if (n >= 1) typedmess(&object->ob_pd, argv[0].a_type == A_SYMBOL ? &s_symbol : &s_float,
                        1, argv);
}

// Used only when the class has no list method. An empty list becomes a bang and a one-atom list
// becomes a float or a symbol, if the class has that method. Anything else goes to the anything
// method, then is spread over the inlets, and is otherwise a fault.
void default_list(t_pd* x, int argc, const t_atom* argv) {
  t_class* c = *x;
  if (argc == 0 && c->bang_method) {
    reinterpret_cast<void (*)(t_pd*)>(c->bang_method)(x);
  } else if (argc == 1 && argv->a_type == A_FLOAT && c->float_method) {
    reinterpret_cast<void (*)(t_pd*, t_floatarg)>(c->float_method)(x, argv->a_w.w_float);
  } else if (argc == 1 && argv->a_type == A_SYMBOL && c->symbol_method) {
    reinterpret_cast<void (*)(t_pd*, t_symbol*)>(c->symbol_method)(x, argv->a_w.w_symbol);
  } else if (c->any_method) {
    call_any(x, &s_list, argc, argv);
  } else if (info_of(x)) {
    distribute_list(reinterpret_cast<t_object*>(x), argc, argv);
  } else {
    no_method(x, &s_list);
  }
}

}  // namespace

// The special selectors are checked first, each with its own chain of fallbacks. Any other
// selector is looked up in the method table, and only after that given to the anything method.
void typedmess(t_pd* x, t_symbol* s, int argc, const t_atom* argv) {
  t_class* c = *x;
  // Without a bang method, a bang becomes an empty list, then goes to anything.
  if (s == &s_bang) {
    if (c->bang_method) {
      reinterpret_cast<void (*)(t_pd*)>(c->bang_method)(x);
    } else if (c->list_method) {
      reinterpret_cast<t_gimme>(c->list_method)(x, &s_list, 0, nullptr);
    } else {
      call_any(x, s, 0, nullptr);
    }
    return;
  }
  if (s == &s_float) {
    // The first atom must be a float; a float message with no atoms counts as 0.
    if (argc && argv->a_type != A_FLOAT) {
      fault(std::string(class_name_of(x)) + ": float with a non-float argument");
      return;
    }
    t_float f = argc ? argv->a_w.w_float : 0;
    // Order: the float method, else the main signal inlet's float stored signal_onset bytes into
    // the object, else a one-atom list, else anything.
    if (c->float_method) {
      reinterpret_cast<void (*)(t_pd*, t_floatarg)>(c->float_method)(x, f);
    } else if (c->signal_onset) {
      *reinterpret_cast<t_float*>(reinterpret_cast<char*>(x) + c->signal_onset) = f;
    } else if (c->list_method) {
      t_atom a;
      SETFLOAT(&a, f);
      reinterpret_cast<t_gimme>(c->list_method)(x, &s_list, 1, &a);
    } else {
      t_atom a;
      SETFLOAT(&a, f);
      call_any(x, s, 1, &a);
    }
    return;
  }
  if (s == &s_symbol && c->symbol_method) {
    // A missing or non-symbol atom is passed as the empty symbol. Without a symbol method, a
    // symbol message is not special and falls through to the method table.
    t_symbol* sym = argc && argv->a_type == A_SYMBOL ? argv->a_w.w_symbol : &s_;
    reinterpret_cast<void (*)(t_pd*, t_symbol*)>(c->symbol_method)(x, sym);
    return;
  }
  if (s == &s_list) {
    // A list always stops here, whether or not the class has a list method.
    if (c->list_method) {
      reinterpret_cast<t_gimme>(c->list_method)(x, s, argc, const_cast<t_atom*>(argv));
    } else {
      default_list(x, argc, argv);
    }
    return;
  }
  // Selectors are compared by pointer, which works because gensym gives one symbol per name. The
  // first matching entry wins.
  for (const MethodEntry& m : c->methods) {
    if (m.selector == s) {
      call_typed(m.fn, m.args, x, s, argc, argv, nullptr, class_name_of(x));
      return;
    }
  }
  // No entry matched, so the anything method gets the selector and the atoms.
  call_any(x, s, argc, argv);
}

// What an inlet does with a message (m_obj.c: inlet_float, inlet_bang, inlet_anything...).
void inlet_receive(t_inlet* in, t_symbol* s, int argc, const t_atom* argv) {
  // The fault names what the inlet accepts; a forwarding inlet names its accepted selector, or
  // nothing when it accepts any.
  auto wrong = [&] {
    fault(std::string("inlet: expected '") +
          (in->kind == _inlet::kFloat    ? "float"
           : in->kind == _inlet::kSymbol ? "symbol"
           : in->kind == _inlet::kSignal ? "signal"
                                         : (in->from ? in->from->s_name : "")) +
          "' but got '" + s->s_name + "'");
  };
  switch (in->kind) {
    case _inlet::kFloat:
      // A float, or a list starting with a float, is stored through fp, and further atoms are
      // dropped.
      if ((s == &s_float || s == &s_list) && argc >= 1 && argv->a_type == A_FLOAT) {
        *in->fp = argv->a_w.w_float;
      } else {
        wrong();
      }
      return;
    case _inlet::kSymbol:
      if ((s == &s_symbol || s == &s_list) && argc >= 1 && argv->a_type == A_SYMBOL) {
        *in->sp = argv->a_w.w_symbol;
      } else {
        wrong();
      }
      return;
    case _inlet::kSignal:
      // A signal inlet takes only a float, kept as the value it carries while nothing is
      // connected.
      if (s == &s_float && argc >= 1 && argv->a_type == A_FLOAT) {
        in->scalar = argv->a_w.w_float;
      } else {
        wrong();
      }
      return;
    // An exact selector match is renamed to `to`, and an inlet with no `from` passes the selector
    // through unchanged. An inlet for list also takes float, bang and symbol, and one for float,
    // symbol or bang also takes a list, all renamed to `to`.
    case _inlet::kForward:
      if (in->from == s) {
        typedmess(in->dest, in->to, argc, argv);
      } else if (!in->from) {
        typedmess(in->dest, s, argc, argv);
      } else if (in->from == &s_list && (s == &s_float || s == &s_bang || s == &s_symbol)) {
        typedmess(in->dest, in->to, argc, argv);
      } else if (s == &s_list &&
                 (in->from == &s_float || in->from == &s_symbol || in->from == &s_bang)) {
        typedmess(in->dest, in->to, argc, argv);
      } else {
        wrong();
      }
      return;
  }
}

// Sends to every connection in order; each receiver's whole cascade finishes before the next
// connection is served.
void emit(t_outlet* out, t_symbol* s, int argc, const t_atom* argv) {
  Host& h = host();
  if (!out) {
    fault("emission on a null outlet");
    return;
  }
  ObjectInfo* info = info_of(out->owner);
  int index = -1;
  if (info) {
    // A freed outlet's slot was set to nullptr, and a freed owner has no record, so in both cases
    // the index stays -1.
    auto it = std::find(info->outlets.begin(), info->outlets.end(), out);
    index = it == info->outlets.end() ? -1 : static_cast<int>(it - info->outlets.begin());
  }
  if (index < 0) {
    fault("emission on an outlet that was freed");
    return;
  }
  // Emissions are recorded with the outlet's index before delivery, so the sender's emission comes
  // before any emission it causes downstream.
  if (h.recording) {
    h.emissions.push_back({out->owner, index, s->s_name, std::vector<t_atom>(argv, argv + argc)});
  }
  // Looping over a copy keeps the loop valid if a receiver connects or disconnects; a connection
  // removed during delivery still gets this message.
  auto connections = out->connections;  // a receiver may change them
  for (auto& [to, inlet] : connections) {
    Args args;
    // Each connection gets its own Args built from the atoms; any atom that is not a symbol is
    // sent as a float.
    for (int i = 0; i < argc; i++) {
      if (argv[i].a_type == A_SYMBOL) {
        args.emplace_back(argv[i].a_w.w_symbol->s_name);
      } else {
        args.emplace_back(argv[i].a_w.w_float);
      }
    }
    send_to_inlet(to, inlet, s->s_name, args);
  }
}

}  // namespace pdhost
