// Which build of the task folders (runtime/, hensel/, lift/, driver/) a source belongs to.
//
// Those folders are compiled twice: for liftpar (LIFT_PARALLEL = 1, spawns are oneTBB tasks)
// and for liftseq (LIFT_PARALLEL = 0, spawns are plain calls). Each build puts its names in
// its own inline namespace, lift::par or lift::seq, so that code compiled for one build can
// only ever link against that build: a mix-up is an undefined symbol at link time, never a
// silent exchange of one build's routine for the other's. Sources name them lift::QLIFT etc.
// The two namespaces are written one inside the other, so that indexers (ctags, editors) see
// every definition:
//
//     namespace lift {
//     inline namespace LIFT_BUILD {
//     int QLIFT(...);
//     }  // namespace LIFT_BUILD
//     }  // namespace lift
#pragma once

#ifndef LIFT_PARALLEL
#error "LIFT_PARALLEL must be defined (1 for liftpar, 0 for liftseq)"
#endif

#if LIFT_PARALLEL
#define LIFT_BUILD par
#else
#define LIFT_BUILD seq
#endif
