/* SPDX-License-Identifier: MIT */
/*
 * The POSIX log lock with its queue of lines (src/frame/platform/posix/
 * path_lock/): the lock word, the slots, the group write, the takeover of a
 * dead holder and the settling of its lines by the file's content. Each
 * atomic operation of the code is one step here; README.md tells what is
 * abstracted and which properties are checked.
 *
 * Switches (spin -DNAME): FIX_TAKEBACK, FIX_COMPLETE and FIX_SETTLE_RETRY
 * model fixes of faults that the model found in the code (README.md);
 * MUTATION_* make one deliberate fault, which a run must then report;
 * NO_DEATH, NO_FOREIGN and NO_SHORT_WRITE leave a party or a failure out;
 * NS, FIXED_ORDER and ALL_FOREVER make the model smaller.
 */

#define NW 3            /* writers, process ids 1..NW */
#ifndef NS
#define NS 2            /* slots: fewer than writers, so that they run out */
#endif
#define FMAX 10         /* entries of the file */
#define NONE 255

/* Slot statuses, as in line_slots.h. */
#define FREE 0
#define FILLING 1
#define READY 2
#define CLAIMED 3
#define DONE 4
#define REFUSED 5
#define ORPHANED 6
#define SETTLING 7

/* An entry of the file: a writer's line (its id), or a foreign line; a
 * piece is the first part of a line cut at its end, a rest is the missing
 * part of one appended elsewhere. */
#define FOREIGN 4
#define PIECE 8
#define REST 16

/* Results as the writers return them. */
#define WRITTEN 2
#define FAILED 1

/* How the holder judges a settled line. */
#define WHOLE 1
#define CUT 2
#define NOTREACHED 3

#define BIT(p) (1 << (p))

/* The lock word: the holder's process (0 when free) and the sleepers'
 * mark. Its value names the process exactly: no process id is reused. */
byte wown;
bit wmark;

/* The slots. A state word is its status, sleeping mark and owner; its
 * generation is unbounded and kept as the set of processes whose last
 * reading is still the current value (seen): every change empties it, so a
 * compare-and-swap from a reading succeeds exactly when nothing changed
 * since, as with a generation that never wraps. */
byte st[NS];
bit mk[NS];
byte opid[NS];
byte seen[NS];
/* Fields written by the party that has the slot. */
byte line[NS];    /* the line handed over: its writer's id */
bit res[NS];      /* the result the holder left: 1 written */
bit placed[NS];
byte gstart[NS];  /* the planned start of its group, in entries */
byte offs[NS];    /* the planned place of the line */

/* The hints of the queue (bit j for slot j). */
byte ready;
byte orph;

/* Futexes: who sleeps on each slot and on the word, who was woken. */
byte fslot[NS];
byte fword;
byte woken;

/* Deaths: at most one, of any writer, at any step. */
bit died;
byte dead;

/* The log file. */
byte file[FMAX];
byte flen;
byte nforeign;

/* Ghosts for the properties. */
byte ret[NW + 1];   /* 0 while running, then WRITTEN or FAILED */
byte held;          /* processes that took the lock */

#ifdef NO_FOREIGN
#define NF 0
#else
#define NF 1
#endif

#define ALLDONE ((ret[1] != 0 || (dead & BIT(1))) && (ret[2] != 0 || (dead & BIT(2))) && \
                 (ret[3] != 0 || (dead & BIT(3))))

/* Every step on shared data is taken only by a live process: a dead one
 * stops at its next. */
#define ALIVE ((dead & BIT(me)) == 0)

/* A freed slot: no owner, nobody asleep, and (since no party reads them
 * before they are written again) its fields cleared, so that states differ
 * only in what can matter. */
#define FREED(j) st[j] = FREE; mk[j] = 0; opid[j] = 0; CHG(j); line[j] = 0; res[j] = 0; placed[j] = 0; gstart[j] = 0; offs[j] = 0
/* The file cut back to n entries. */
#define CUTTO(n) do :: flen > n -> flen--; file[flen] = 0 :: else -> break od

#define READ(j) seen[j] = seen[j] | BIT(me)
#define CHG(j) seen[j] = 0
#define CUR(j) ((seen[j] & BIT(me)) != 0)
#define FORGET(j) seen[j] = seen[j] & ~BIT(me)

/* A sleep may end by its time only where that can matter: once someone has
 * died, when the loop after it can do something (take over a dead holder,
 * take a free lock for a waiting line, collect a result: the periodic look
 * at the holder otherwise only reads again what it read before sleeping),
 * and once at a writer's deadline. Otherwise only a wake ends it, so that a
 * lost wake-up, or a line that nobody will ever finish, is a deadlock. */
#define DEAD_HOLDER (wown != 0 && (dead & BIT(wown)))
#define LOOK_DUE (died && DEAD_HOLDER)
/* the loop after the sleep can do something: its line waits and the lock
 * is free, or its result is there */
#define SLOT_USEFUL (died && (DEAD_HOLDER || (wown == 0 && (st[i] == READY || st[i] == ORPHANED)) || \
                              st[i] == DONE || st[i] == REFUSED))
#define SLOT_TIMEOUT_OK (SLOT_USEFUL || (finite && !expired))
#define WORD_TIMEOUT_OK ((died && (DEAD_HOLDER || wown == 0)) || (finite && !wexp))

inline SLOT_WAKE(j) {
  d_step { ALIVE;
    if
    :: fslot[j] != 0 -> printf("W%d wakes W%d on slot %d\n", me, fslot[j], j); woken = woken | BIT(fslot[j]); fslot[j] = 0
    :: else -> skip
    fi
  }
}

/* futex_wait on the slot's low half, expecting the value last read. */
inline SLOT_WAIT(j) {
  atomic { ALIVE;
    if
    :: !CUR(j) -> skip
    :: else ->
      FORGET(j);
      fslot[j] = me;
      printf("W%d sleeps on slot %d\n", me, j);
      if
      :: (woken & BIT(me)) -> skip
      :: SLOT_TIMEOUT_OK -> tmo = 1; printf("W%d: its sleep times out\n", me)
      fi;
      if
      :: fslot[j] == me -> fslot[j] = 0
      :: else -> skip
      fi;
      woken = woken & ~BIT(me)
    fi
  }
}

/* futex_wake(word, 1): one sleeper, any. */
inline WORD_WAKE() {
  atomic { ALIVE;
    if
    :: (fword & BIT(1)) -> woken = woken | BIT(1); fword = fword & ~BIT(1)
    :: (fword & BIT(2)) -> woken = woken | BIT(2); fword = fword & ~BIT(2)
    :: (fword & BIT(3)) -> woken = woken | BIT(3); fword = fword & ~BIT(3)
    :: fword == 0 -> skip
    fi
  }
}

/* Move(): a load, then compare-and-swap until it succeeds or the status is
 * another. Its failed tries change nothing, so the loop is one step: the
 * move when the status is `from`. ok and m (the mark it left) tell. With
 * `wres` the result `v` is written first, as Finish() does. */
inline MOVE_RES(j, from, to, wres, v) {
  d_step { ALIVE;
    if
    :: wres -> res[j] = v
    :: else -> skip
    fi;
    if
    :: st[j] == from ->
      m = mk[j]; st[j] = to; CHG(j); ok = 1;
      printf("W%d: slot %d %d -> %d (result %d)\n", me, j, from, to, res[j])
    :: else -> ok = 0
    fi
  }
}

/* ReleaseSlot(): the writer frees its slot while it is in `from` (a loop
 * like Move's). */
inline RELEASE_SLOT(from) {
  d_step { ALIVE;
    if
    :: st[i] == from -> FREED(i); printf("W%d frees its slot %d\n", me, i)
    :: else -> skip
    fi
  }
}

#define MOVE(j, from, to) MOVE_RES(j, from, to, 0, 0)

inline REQUEUE(j) {
  MOVE(j, SETTLING, READY);
  d_step { ALIVE; ready = ready | BIT(j); ok = 0; m = 0 }
}

/* Finish(): the result, then the move to done; `sleeps` gets the mark. */
inline FINISH(j, from, v) {
  MOVE_RES(j, from, DONE, 1, v);
  d_step { sleeps = ok && m; ok = 0; m = 0 }
}

/* OrphanClaimedLines(): the taker-over's part. The hint is set before the
 * move in a loop like Move's; no other party reads it meanwhile (only the
 * holder settles), so both are one step. */
inline ORPHAN_CLAIMED() {
  j = 0;
  do
  :: j < NS ->
    d_step { ALIVE;
      if
#ifdef MUTATION_NO_ORPHANING
      :: false ->
#else
      :: st[j] == CLAIMED || st[j] == SETTLING ->
#endif
        orph = orph | BIT(j); m = mk[j]; st[j] = ORPHANED; CHG(j); ok = 1;
        printf("W%d orphans slot %d\n", me, j)
      :: else -> skip
      fi
    }
    if
    :: ok ->
      d_step { ALIVE; ready = ready | BIT(j); ok = 0 }
      if
      :: m -> m = 0; SLOT_WAKE(j)
      :: else -> skip
      fi
    :: else -> skip
    fi;
    j++
  :: else -> break
  od;
  j = 0
}

/* SettleGroup(): one atomic look at the file (what lies below its size no
 * other party changes), then each line of the group. */
inline SETTLE_GROUP() {
  d_step { ALIVE;
    size = flen;
    /* the group's first line: the lowest planned place */
    first = NONE;
    j = 0;
    do
    :: j < NS ->
      if
      :: (sub & BIT(j)) && (first == NONE || offs[j] < offs[first]) -> first = j
      :: else -> skip
      fi;
      j++
    :: else -> break
    od;
    /* FindGroup(): the first line whole from its planned place on, else
     * cut at the file's end */
    start = NONE;
    if
    :: offs[first] < size ->
      k = offs[first];
      do
      :: k < size && file[k] == line[first] -> start = k - (offs[first] - gstart[first]); break
      :: k < size && file[k] != line[first] -> k++
      :: k >= size -> break
      od;
      if
      :: start == NONE && file[size - 1] == (line[first] | PIECE) ->
        start = size - 1 - (offs[first] - gstart[first])
      :: else -> skip
      fi
    :: else -> skip
    fi;
    /* Judge(): each line at its place in the group */
    j = 0;
    do
    :: j < NS ->
      if
      :: (sub & BIT(j)) ->
        at = start + (offs[j] - gstart[j]);
        if
        :: start == NONE || at >= size -> fnd[j] = NOTREACHED
        :: else ->
          if
          :: file[at] == line[j] -> fnd[j] = WHOLE
#ifdef MUTATION_CUT_IS_WHOLE
          :: file[at] == (line[j] | PIECE) -> fnd[j] = WHOLE
#endif
          :: file[at] == (line[j] | PIECE) && at == size - 1 -> fnd[j] = CUT
          :: else -> fnd[j] = NOTREACHED
          fi
        fi
      :: else -> skip
      fi;
      j++
    :: else -> break
    od;
    printf("W%d settles: group found at %d of %d entries; slot 0 %d, slot %d %d (1 whole, 2 cut, 3 not reached)\n", me, start, size, fnd[0], NS - 1, fnd[NS - 1]);
    j = 0; k = 0; at = 0; first = 0
  }
  /* in the order of their places */
  do
  :: sub != 0 ->
    d_step { ALIVE;
      j = NONE;
      k = 0;
      do
      :: k < NS ->
        if
        :: (sub & BIT(k)) && (j == NONE || offs[k] < offs[j]) -> j = k
        :: else -> skip
        fi;
        k++
      :: else -> break
      od;
      k = 0;
      sub = sub & ~BIT(j)
    }
    if
    :: fnd[j] == WHOLE -> FINISH(j, SETTLING, 1)
    :: fnd[j] == NOTREACHED -> REQUEUE(j)
    :: fnd[j] == CUT ->
      /* Complete(): only while the file still has the size read */
      d_step { ALIVE; at = start + (offs[j] - gstart[j]); ok = (flen == size) }
      if
      :: ok ->
        atomic { ALIVE;
          if
          :: true ->
            /* the rest goes where the file ends now */
            if
            :: flen == at + 1 && file[at] == (line[j] | PIECE) -> file[at] = line[j]; printf("W%d completes the cut line of slot %d\n", me, j)
            :: else -> assert(flen < FMAX); file[flen] = line[j] | REST; flen++; wend = flen; printf("W%d appends the rest of slot %d's line at %d, after another's line\n", me, j, flen - 1)
            fi
#ifndef NO_SHORT_WRITE
          :: ok = 0    /* the write fails */
#endif
          fi
        }
#ifdef FIX_COMPLETE
        /* the rest did not land after the piece: taken back while the file
         * ends with it, and the line goes back to the queue */
        if
        :: ok && file[at] != line[j] ->
          d_step { ALIVE;
            if
            :: flen == wend -> CUTTO(wend - 1); printf("W%d takes the rest back\n", me)
            :: else -> skip
            fi;
            takenback = 1; ok = 0
          }
        :: else -> skip
        fi;
#endif
        if
        :: !ok && !takenback ->
          /* CutBack(): while the file still ends with the piece */
          d_step { ALIVE;
            if
            :: flen == size -> CUTTO(at); takenback = 1; printf("W%d takes the piece back\n", me)
            :: else -> skip
            fi
          }
        :: else -> skip
        fi
      :: else -> skip
      fi;
      if
      :: ok -> ok = 0; FINISH(j, SETTLING, 1)
      :: !ok && takenback -> takenback = 0; REQUEUE(j)
      :: else -> FINISH(j, SETTLING, 0)
      fi;
      d_step { at = 0; wend = 0 }
    fi;
    d_step {
      if
      :: sleeps -> wake = wake | BIT(j)
      :: else -> skip
      fi;
      sleeps = 0; fnd[j] = 0
    }
  :: else -> break
  od;
  skip;
  d_step { j = 0; start = 0; size = 0 }
}

/* SettleOrphans(): the lines that a dead holder left, claimed one by one
 * before anything is read or changed, then settled group by group. */
inline SETTLE_ORPHANS() {
  if
  :: hint != 0 ->
    j = 0;
    do
    :: j < NS ->
      if
      :: (hint & BIT(j)) ->
        /* load, and drop the hint of a slot not orphaned (nobody else
         * changes the hints while this holder lives) */
        d_step { ALIVE;
          READ(j);
          s = st[j];
          if
          :: s != ORPHANED -> orph = orph & ~BIT(j); FORGET(j)
          :: else -> skip
          fi
        }
        if
        :: s == ORPHANED ->
#ifdef FIX_SETTLE_RETRY
          /* claimed as Move() does: again while it stays orphaned */
          do
          :: s == ORPHANED ->
            d_step { ALIVE;
              if
              :: CUR(j) -> assert(wown == me); st[j] = SETTLING; CHG(j); ok = 1; s = 0; printf("W%d claims orphaned slot %d to settle\n", me, j)
              :: else -> READ(j); s = st[j]
              fi
            }
          :: else -> d_step { ALIVE; FORGET(j); s = 0 }; break
          od;
#else
          d_step { ALIVE;
            if
            :: CUR(j) -> assert(wown == me); st[j] = SETTLING; CHG(j); ok = 1; printf("W%d claims orphaned slot %d to settle\n", me, j)
            :: else -> FORGET(j)
            fi;
            s = 0
          }
#endif
          if
          :: ok ->
            ok = 0;
            if
            :: !placed[j] -> REQUEUE(j)    /* the dead holder had not begun its write */
            :: else -> mine = mine | BIT(j)
            fi
          :: else -> skip
          fi
        :: else -> s = 0
        fi
      :: else -> skip
      fi;
      j++
    :: else -> break
    od;
    if
    :: mine != 0 ->
      left = mine;
      do
      :: left != 0 ->
        /* the lines of one group: one planned start */
        d_step { ALIVE;
          j = 0; k = NONE;
          do
          :: j < NS ->
            if
            :: (left & BIT(j)) && (k == NONE || gstart[j] < gstart[k]) -> k = j
            :: else -> skip
            fi;
            j++
          :: else -> break
          od;
          j = 0; sub = 0;
          do
          :: j < NS ->
            if
            :: (left & BIT(j)) && gstart[j] == gstart[k] -> sub = sub | BIT(j)
            :: else -> skip
            fi;
            j++
          :: else -> break
          od;
          left = left & ~sub; j = 0; k = 0
        }
        SETTLE_GROUP()
      :: else -> break
      od;
      skip;
      d_step { ALIVE; tsize = flen }   /* the next write reads where the file ends */
    :: else -> skip
    fi;
    /* the hints of the settled lines that are no longer orphaned */
    d_step { ALIVE;
      j = 0;
      do
      :: j < NS ->
        if
        :: (mine & BIT(j)) && st[j] != ORPHANED -> orph = orph & ~BIT(j)
        :: else -> skip
        fi;
        j++
      :: else -> break
      od;
      j = 0; mine = 0; hint = 0
    }
  :: else -> hint = 0
  fi
}

/* ClaimLines(): every line handed over is claimed, then kept (one file). */
inline CLAIM_LINES() {
  d_step { ALIVE;
    handed = ready; ready = 0;
    if
    :: ownslot != NONE -> handed = handed | BIT(ownslot)
    :: else -> skip
    fi
  }
  j = 0;
  do
  :: j < NS ->
    if
    :: (handed & BIT(j)) ->
      /* the load that keeps an orphan's hint, and Move(): an orphaned slot
       * stays so while this holder lives, so they are one step */
      d_step { ALIVE;
        if
        :: st[j] == ORPHANED -> keep = keep | BIT(j)
        :: st[j] == READY ->
          assert(wown == me); st[j] = CLAIMED; CHG(j); gm = gm | BIT(j); placed[j] = 0;
          printf("W%d claims slot %d\n", me, j)
        :: else -> skip
        fi
      }
    :: else -> skip
    fi;
    j++
  :: else -> break
  od;
  skip;
  d_step { ALIVE;
    if
    :: keep != 0 -> ready = ready | keep
    :: else -> skip
    fi;
    keep = 0; handed = 0; j = 0
  }
}

/* The group's entries in order: the holder's own line, then the slots'. */
inline APPEND_ENTRY(n) {
  /* entry n of the group: k is its slot, or NONE for the own line */
  if
  :: own && n == 0 -> k = NONE
  :: else ->
    k = 0; c2 = own;
    do
    :: (gm & BIT(k)) && c2 == n -> break
    :: (gm & BIT(k)) && c2 != n -> c2++; k++
    :: !(gm & BIT(k)) -> k++
    od
  fi
}

/* WriteGroup() from the open on: settle, claim, plan, write, finish. */
inline WRITE_GROUP() {
  d_step { ALIVE; tsize = flen; hint = orph }   /* OpenTarget(); the hint of orphans is
                                          * stable while this holder lives */
  SETTLE_ORPHANS();
  CLAIM_LINES();
  /* where each line goes, recorded before the write */
  d_step { ALIVE;
    n = own; j = 0;
    do
    :: j < NS ->
      if
      :: (gm & BIT(j)) -> gstart[j] = tsize; offs[j] = tsize + n; placed[j] = 1; n++
      :: else -> skip
      fi;
      j++
    :: else -> break
    od;
    j = 0
  }
  /* the appending write: whole, cut by the holder's death, or short */
  atomic { ALIVE;
    assert(wown == me);
    assert(flen + n <= FMAX);
    whole = n; c = n; pc = 0;
    if
    :: true
#ifndef NO_DEATH
    :: !died && n > 0 ->
      c = 0;
      do
      :: c < n - 1 -> c++
      :: break
      od;
      if
      :: pc = 1
      :: c > 0 -> pc = 0
      fi;
      dying = 1
#endif
#ifndef NO_SHORT_WRITE
    :: n > 0 ->
      c = 0;
      do
      :: c < n - 1 -> c++
      :: break
      od;
      if
      :: pc = 1
      :: pc = 0
      fi;
      whole = c
#endif
    fi;
    k2 = 0;
    do
    :: k2 < c ->
      APPEND_ENTRY(k2);
      if
      :: k == NONE -> file[flen] = me
      :: else -> file[flen] = line[k]
      fi;
      flen++; k2++
    :: else -> break
    od;
    if
    :: pc ->
      APPEND_ENTRY(c);
      if
      :: k == NONE -> file[flen] = me | PIECE
      :: else -> file[flen] = line[k] | PIECE
      fi;
      flen++
    :: else -> skip
    fi;
    k = 0; k2 = 0; c2 = 0;
    wend = flen;
    printf("W%d writes %d of %d lines whole, piece %d, dies %d: file has %d entries\n", me, c, n, pc, dying, flen);
    if
    :: dying -> died = 1; dead = dead | BIT(me)
    :: else -> skip
    fi
  }
  /* a short write: the piece is taken back while the file has grown by
   * the write alone since it was opened (the size recorded at the open) */
  d_step { ALIVE;
    if
    :: pc && whole == c ->
      if
#ifdef FIX_TAKEBACK
      :: flen == wend -> CUTTO(wend - 1);
#else
      :: flen == tsize + c + 1 -> CUTTO(tsize + c);
#endif
        printf("W%d takes the piece back\n", me)
      :: else -> skip
      fi
    :: else -> skip
    fi;
    pc = 0; c = 0; wend = 0
  }
  /* the results */
  k2 = own; j = 0;
  do
  :: j < NS ->
    if
    :: (gm & BIT(j)) ->
      if
      :: k2 < whole -> FINISH(j, CLAIMED, 1)
      :: k2 >= whole && j == ownslot -> FINISH(j, CLAIMED, 0)
      :: k2 >= whole && j != ownslot ->
        MOVE(j, CLAIMED, REFUSED);
        d_step { sleeps = ok && m; ok = 0; m = 0 }
      fi;
      d_step {
        if
        :: sleeps && j != ownslot -> wake = wake | BIT(j)
        :: else -> skip
        fi;
        sleeps = 0; k2++
      }
    :: else -> skip
    fi;
    j++
  :: else -> break
  od;
  skip;
  d_step { r = (own && whole > 0); k2 = 0; j = 0; gm = 0; n = 0; whole = 0; tsize = 0 }
}

/* PathLockRelease() (its compare-and-swap loop is one step), then
 * NudgeWaitingLine(), then the wakes of EndGroup(). */
inline END_GROUP() {
  d_step { ALIVE;
    assert(wown != 0);
    cm = wmark; wown = 0; wmark = 0; held = held & ~BIT(me);
    printf("W%d gives the lock back\n", me)
  }
  if
  :: cm -> WORD_WAKE()
  :: else -> skip
  fi;
  d_step { cw = 0; cm = 0 }
  /* NudgeWaitingLine() */
  d_step { ALIVE; handed = ready }
  j = 0;
  do
  :: j < NS ->
    if
    :: (handed & BIT(j)) ->
      /* a load, then a compare-and-swap loop while it waits marked */
      d_step { ALIVE;
        if
        :: (st[j] == READY || st[j] == ORPHANED) && mk[j] ->
#ifdef MUTATION_NUDGE_KEEPS_STATE
          printf("W%d nudges slot %d (state kept)\n", me, j);
#else
          mk[j] = 0; CHG(j); printf("W%d nudges slot %d\n", me, j);
#endif
          ok = 1
        :: else -> skip
        fi
      }
      if
      :: ok -> ok = 0; SLOT_WAKE(j); j = NS
      :: else -> j++
      fi
    :: else -> j++
    fi
  :: else -> break
  od;
  skip;
  d_step { handed = 0; j = 0 }
  do
  :: wake != 0 ->
    d_step {
      j = 0;
      do
      :: (wake & BIT(j)) -> break
      :: else -> j++
      od;
      wake = wake & ~BIT(j)
    }
    SLOT_WAKE(j)
  :: else -> break
  od;
  j = 0
}

/* FreeSlotsOfEndedWriters(). */
inline FREE_ENDED() {
  j = 0;
  do
  :: j < NS ->
    d_step { ALIVE;
      READ(j); s = st[j]; p = opid[j];
      if
      :: s == FREE || s == CLAIMED || s == SETTLING || p == 0 || p == me -> FORGET(j); s = NONE
      :: else -> skip
      fi
    }
    if
    :: s != NONE ->
      d_step { ALIVE; ok = ((dead & BIT(p)) != 0) }    /* the owner's word, judged */
      if
      :: ok ->
        d_step { ALIVE;
          if
          :: CUR(j) -> FREED(j); freed = 1; printf("W%d frees slot %d of dead W%d\n", me, j, p)
          :: else -> FORGET(j)
          fi;
          ok = 0
        }
      :: else -> skip
      fi
    :: else -> skip
    fi;
    d_step { s = 0; p = 0; j++ }
  :: else -> break
  od;
  j = 0
}

/* A process that has ended keeps nothing of its own. */
inline RESET() {
  d_step {
    i = 0; ownslot = 0; wend = 0; j = 0; k = 0; k2 = 0; c = 0; c2 = 0; n = 0; s = 0; p = 0; whole = 0;
    tsize = 0; ok = 0; m = 0; r = 0; pc = 0; own = 0; sleeps = 0; freed = 0; takenback = 0;
    tookover = 0; tmo = 0; wastmo = 0; expired = 0; wexp = 0; dying = 0; cw = 0; cm = 0;
    gm = 0; handed = 0; keep = 0; wake = 0; hint = 0; mine = 0; left = 0; sub = 0; round = 0;
    j0 = 0; size = 0; first = 0; start = 0; at = 0; fnd[0] = 0; fnd[NS - 1] = 0
  }
}

proctype Writer(byte me; bit finite) {
  byte i = NONE;        /* the writer's slot */
  byte ownslot = NONE;  /* the slot of the holder's own line in a hold */
  byte j, k, k2, c, c2, n, s, p, whole, tsize, wend;
  bit ok, m, r, pc, own, sleeps, freed, takenback, tookover, tmo, wastmo, expired, wexp, dying;
  byte cw;
  bit cm;
  byte gm, handed, keep, wake, hint, mine, left, sub, round, j0;
  byte size, first, start, at;
  byte fnd[NS];
  {
    /* AppendUnderLock(): the lock when it is free */
    d_step { ALIVE;
      if
      :: wown == 0 -> wown = me; ok = 1
      :: else -> skip
      fi
    }
    if
    :: ok -> ok = 0; own = 1; goto group
    :: else -> skip
    fi;

    /* TakeSlot() */
    round = 0;
    do
    :: if
       :: j0 = 0
#if NS > 1 && !defined(FIXED_ORDER)
       :: j0 = 1
#endif
       fi;
       k = 0;
       do
       :: k < NS ->
         j = (j0 + k) % NS;
         d_step { ALIVE;
           READ(j); s = st[j];
           if
           :: s != FREE -> FORGET(j)
           :: else -> skip
           fi
         }
         if
         :: s == FREE ->
           d_step { ALIVE;
             if
             :: CUR(j) -> opid[j] = me; st[j] = FILLING; mk[j] = 0; CHG(j); READ(j); ok = 1; printf("W%d takes slot %d\n", me, j)
             :: else -> FORGET(j)
             fi
           }
         :: else -> skip
         fi;
         if
         :: ok -> break
         :: else -> k++
         fi
       :: else -> break
       od;
       if
       :: ok -> break
       :: !ok && round == 0 ->
         FREE_ENDED();
         if
         :: freed -> freed = 0; round = 1
         :: else -> break
         fi
       :: else -> break
       fi
    od;
    skip;
    d_step {
      if
      :: ok -> i = j
      :: else -> skip
      fi;
      ok = 0; j = 0; k = 0; j0 = 0; round = 0; s = 0
    }
    if
    :: i == NONE -> goto waw
    :: else -> skip
    fi;

    /* Publish() */
    d_step { ALIVE;
      line[i] = me; placed[i] = 0;
      if
      :: CUR(i) -> st[i] = READY; CHG(i); ok = 1; printf("W%d hands its line over in slot %d\n", me, i)
      :: else -> FORGET(i)
      fi
    }
    if
    :: ok -> ok = 0; d_step { ALIVE; ready = ready | BIT(i) }
    :: else -> d_step { i = NONE }; goto waw
    fi;

    /* WaitForLine() */
wloop: skip;
    d_step { ALIVE; READ(i); s = st[i]; m = mk[i]; r = res[i]; wastmo = tmo; tmo = 0 }
    if
    :: s == DONE ->
      d_step { ALIVE; FORGET(i) }
      RELEASE_SLOT(DONE);
      d_step { ALIVE; ret[me] = (r -> WRITTEN : FAILED); printf("W%d returns %d (its slot's result)\n", me, r); r = 0; m = 0; i = NONE }
      goto done
    :: s == REFUSED ->
      d_step { ALIVE; FORGET(i) }
      RELEASE_SLOT(REFUSED);
      d_step { r = 0; m = 0; i = NONE }
      goto waw
    :: else -> skip
    fi;
    if
    :: s == READY || s == ORPHANED ->
      d_step { ALIVE;
        if
        :: wown == 0 -> wown = me; ok = 1
        :: else -> skip
        fi
      }
      if
      :: ok -> d_step { ALIVE; ok = 0; FORGET(i); s = 0; m = 0; r = 0; wastmo = 0 }; tookover = 0; goto hold
      :: else -> skip
      fi
    :: else -> skip
    fi;
    /* the look at the holder, when it is due: after a timed-out sleep, or
     * at any moment once time matters (a death, a deadline) */
    if
    :: wastmo || LOOK_DUE || (finite && !expired) ->
      if
      :: true ->
        /* the word read, its holder judged, and the compare-and-swap from
         * that reading: a holder once dead stays dead, and only a taker-over
         * changes a dead holder's word, so the reading can be the swap's */
        d_step { ALIVE;
          if
          :: wown != 0 && (dead & BIT(wown)) -> wown = me; wmark = 1; ok = 1; printf("W%d takes the lock over\n", me)
          :: else -> skip
          fi
        }
        if
        :: ok -> d_step { ALIVE; ok = 0; FORGET(i); s = 0; m = 0; r = 0; wastmo = 0 }; tookover = 1; goto hold
        :: else -> skip
        fi;
        /* the deadline: a timeout without a death was the deadline */
        if
        :: finite && !expired && wastmo && !died -> expired = 1
        :: finite && !expired -> if :: expired = 1 :: skip fi
        :: else -> skip
        fi;
        if
        :: s == READY && expired ->
          d_step { ALIVE;
            if
            :: CUR(i) -> FREED(i); ok = 1; printf("W%d withdraws its line at its deadline\n", me)
            :: else -> FORGET(i)
            fi
          }
          if
          :: ok -> d_step { ALIVE; ok = 0; ret[me] = FAILED; printf("W%d returns 0 (withdrawn)\n", me); i = NONE; s = 0; m = 0; r = 0; wastmo = 0 }; goto done
          :: else -> d_step { s = 0; m = 0; r = 0; wastmo = 0 }; goto wloop
          fi
        :: else -> skip
        fi
      :: !wastmo -> skip    /* not yet */
      fi
    :: else -> skip
    fi;
    /* to sleep: marked first, then the word read */
    if
    :: !m ->
      d_step { ALIVE;
        if
        :: CUR(i) -> mk[i] = 1; CHG(i); READ(i); ok = 1; printf("W%d marks slot %d sleeping\n", me, i)
        :: else -> FORGET(i)
        fi
      }
      if
      :: ok -> ok = 0
      :: else -> d_step { s = 0; r = 0; wastmo = 0 }; goto wloop
      fi;
#ifndef MUTATION_NO_WORD_RECHECK
      if
      :: (s == READY || s == ORPHANED) && wown == 0 ->
        d_step { ALIVE; FORGET(i); s = 0; m = 0; r = 0; wastmo = 0 }; goto wloop
      :: else -> skip
      fi
#endif
    :: else -> skip
    fi;
    d_step { s = 0; m = 0; r = 0; wastmo = 0 }
    SLOT_WAIT(i);
    goto wloop;

hold:
    /* hold(): the writer takes the lock and writes the group with its line */
    ownslot = i;
    goto group;

waw: skip;
    /* WriteAfterWait(): TakeLock() */
    d_step { ALIVE;
      if
      :: wown == 0 -> wown = me; ok = 1
      :: else -> skip
      fi
    }
    if
    :: ok -> ok = 0; own = 1; goto group
    :: else -> skip
    fi;
    /* WaitContended(); the first spin is the try above. A read of the word
     * followed by a compare-and-swap from free, or from the value read to
     * the same with the sleepers' mark, is one step: the reading changes
     * nothing, and a swap that fails only loops. */
    do
    :: true ->
      d_step { ALIVE;
        if
        :: wown == 0 -> wown = me; wmark = 1; ok = 1
        :: else -> wmark = 1; cw = wown; cm = 1
        fi
      }
      if
      :: ok -> break
      :: else -> skip
      fi;
      /* futex_wait on the word */
      atomic { ALIVE;
        if
        :: wown != cw || wmark != cm -> skip
        :: else ->
          fword = fword | BIT(me);
          printf("W%d sleeps on the lock word\n", me);
          if
          :: (woken & BIT(me)) -> ok = 1
          :: WORD_TIMEOUT_OK -> tmo = 1; printf("W%d: its sleep times out\n", me)
          fi;
          fword = fword & ~BIT(me);
          woken = woken & ~BIT(me)
        fi;
        cw = 0; cm = 0
      }
      if
      :: ok ->
        /* woken: spin for the lock */
        d_step { ALIVE;
          if
          :: wown == 0 -> wown = me; wmark = 1
          :: else -> ok = 0
          fi
        }
        if
        :: ok -> break
        :: else -> skip
        fi
      :: tmo ->
        tmo = 0;
        /* a dead holder's lock is taken over (one step, as in WaitForLine) */
        d_step { ALIVE;
          if
          :: wown != 0 && (dead & BIT(wown)) -> wown = me; wmark = 1; ok = 1; printf("W%d takes the lock over\n", me)
          :: else -> skip
          fi
        }
        if
        :: ok -> tookover = 1; break
        :: else -> skip
        fi;
        /* the deadline: a timeout without a death was the deadline */
        if
        :: finite && !wexp && !died -> wexp = 1
        :: finite && !wexp && died -> if :: wexp = 1 :: skip fi
        :: else -> skip
        fi;
        if
        :: wexp ->
          d_step { ALIVE;
            if
            :: wown == 0 -> wown = me; wmark = 1; ok = 1
            :: else -> skip
            fi
          }
          break
        :: else -> skip
        fi
      :: else -> skip    /* the value changed */
      fi
    od;
    skip;
    d_step { cw = 0; cm = 0; wexp = 0 }
    if
    :: ok -> ok = 0; own = 1; goto group
    :: else -> d_step { ALIVE; ret[me] = FAILED; printf("W%d returns 0 (no lock)\n", me) }; goto done
    fi;

group: skip;
    /* the lock is taken: never by two live processes */
    d_step { ALIVE; assert((held & ~dead & ~BIT(me)) == 0); assert(wown == me); held = held | BIT(me); printf("W%d holds the lock (own line %d, slot %d, took over %d)\n", me, own, ownslot, tookover) }
    if
    :: tookover -> tookover = 0; ORPHAN_CLAIMED()
    :: else -> skip
    fi;
    WRITE_GROUP();
    if
    :: ownslot != NONE ->
      /* still orphaned: neither file is the line's */
      MOVE(ownslot, ORPHANED, SETTLING);
      if
      :: ok -> ok = 0; FINISH(ownslot, SETTLING, 0)
      :: else -> skip
      fi;
      d_step { m = 0; sleeps = 0 }
    :: else -> skip
    fi;
    END_GROUP();
    if
    :: ownslot != NONE -> ownslot = NONE; goto wloop
    :: else -> d_step { ALIVE; ret[me] = (r -> WRITTEN : FAILED); printf("W%d returns %d (written itself)\n", me, r); r = 0; own = 0 }
    fi;
done: skip;
    RESET()
  }
}

/* Another program that appends a line to the file at any moment while the
 * writers run. */
active proctype Foreign() {
  do
  :: atomic { nforeign < NF && !ALLDONE -> assert(flen < FMAX); file[flen] = FOREIGN; flen++; nforeign++; printf("foreign line appended at %d\n", flen - 1) }
  :: break
  od
}

/* One death at most: any writer, at any step. */
active proctype Killer() {
#ifndef NO_DEATH
  if
  :: atomic { !died && ret[1] == 0 -> died = 1; dead = dead | BIT(1); printf("W1 dies\n") }
  :: atomic { !died && ret[2] == 0 -> died = 1; dead = dead | BIT(2); printf("W2 dies\n") }
  :: atomic { !died && ret[3] == 0 -> died = 1; dead = dead | BIT(3); printf("W3 dies\n") }
  :: skip
  fi
#else
  skip
#endif
}

/* The file once every writer has returned or died. */
active proctype Check() {
  byte q, e, x, whole, pieces;
end_wait:
  if
  :: atomic { timeout -> assert(ALLDONE) }   /* no live writer waits for ever */
  :: atomic {
    ALLDONE ->
    /* no foreign line removed or changed */
    e = 0; x = 0;
    do
    :: e < flen -> if :: file[e] == FOREIGN -> x++ :: else -> skip fi; e++
    :: else -> break
    od;
    assert(x == nforeign);
    q = 1;
    do
    :: q <= NW ->
      whole = 0; pieces = 0; e = 0;
      do
      :: e < flen ->
        if
        :: file[e] == q -> whole++
        :: file[e] == (q | REST) -> assert(false)    /* a line split by another's */
        :: file[e] == (q | PIECE) ->
          /* a piece stays only where it could not be taken back: another
           * program's line after it, or a line of the writer that died */
          assert((dead & BIT(q)) || (e + 1 < flen && file[e + 1] == FOREIGN))
        :: else -> skip
        fi;
        e++
      :: else -> break
      od;
      /* written: there once, whole; not written: not there */
      assert(whole <= 1);
      assert(ret[q] != WRITTEN || whole == 1);
      assert(ret[q] != FAILED || whole == 0);
      q++
    :: else -> break
    od
  }
  fi
}

init {
  atomic {
    run Writer(1, 0);
    run Writer(2, 0);
#ifdef ALL_FOREVER
    run Writer(3, 0)
#else
    run Writer(3, 1)
#endif
  }
}
