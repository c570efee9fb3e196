"""Every figure of the harness. Each shows its spread (min–max bars and every run as a faint
dot), has axes fitted to its data, keeps its legend outside the panels, says on the figure which
clock its seconds come from, and names the parameters in its panel titles."""

import math
import statistics

from .problems import PHASES, PROGRAMS, problem_of_text, problem_title
from .stats import label, ordered_groups, terms_of

COLOURS = {"Time": "C0", "Hen2": "C1", "Sort": "C2", "Eval": "C3", "Solve": "C4", "Horner": "C5", "Init": "C6",
           "other": "C7", "Wait": "C8", "fxg": "C9"}  # one colour per figure in every plot
FAINT = dict(s=10, alpha=0.45, linewidths=0, zorder=2)


def pyplot():
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    return plt


def panel_grid(plt, count, title, width=6.4, height=4.4):
    """count panels, two a row (one figure with a note when count is 0): the figure and its axes."""
    cols = min(2, max(1, count))
    rows = max(1, math.ceil(count / cols))
    fig, axes = plt.subplots(rows, cols, figsize=(width * cols, height * rows), squeeze=False)
    fig.suptitle(title, fontsize=11)
    for ax in axes.flat[count:]:
        ax.set_visible(False)
    return fig, list(axes.flat[:count]) or [axes.flat[0]]


def problem_panels(plt, per_problem, title, empty):
    """One panel per problem that has groups to draw (per_problem: problem -> its groups), a note
    when none has: the figure, its axes, and the (axis, problem) pairs."""
    shown = [p for p, gs in per_problem.items() if gs]
    fig, axes = panel_grid(plt, len(shown), title)
    if not shown:
        nothing_to_draw(axes[0], empty)
    return fig, axes, list(zip(axes, shown))


def nothing_to_draw(ax, why):
    ax.set_visible(True)
    ax.text(0.5, 0.5, why, ha="center", va="center", transform=ax.transAxes)
    ax.set_axis_off()


def legend_outside(fig, axes, **kw):
    """One legend for every panel, to the right of them all."""
    handles, labels = [], []
    for ax in axes:
        for h, lab in zip(*ax.get_legend_handles_labels()):
            if lab not in labels and not lab.startswith("_"):
                handles.append(h)
                labels.append(lab)
    if handles:
        fig.legend(handles, labels, loc="upper left", bbox_to_anchor=(1.0, 0.92), fontsize=8, frameon=False, **kw)


def save(plt, fig, path):
    fig.tight_layout(rect=(0, 0, 1, 1 - 0.5 / fig.get_figheight()))  # room for a two-line title
    fig.savefig(path, dpi=110, bbox_inches="tight")
    plt.close(fig)


def panel_title(ax, problem, terms_a=None):
    extra = f"  (#A = {terms_a})" if terms_a is not None else ""
    ax.set_title(problem_title(problem) + extra, fontsize=9.5)


def dodge(count, gap):
    """Offsets that set count series side by side within a third of gap."""
    step = gap / 3 / max(1, count)
    return [(i - (count - 1) / 2) * step for i in range(count)]


def spread_bar(ax, x, values, scale, colour, fmt, name=None, **kw):
    """The median of scale(v) over values at x with a bar from the least to the greatest, and every
    value as a faint dot; the three figures."""
    ys = sorted(scale(v) for v in values)
    med = statistics.median(ys)
    ax.errorbar([x], [med], yerr=[[med - ys[0]], [ys[-1] - med]], fmt=fmt, color=colour, capsize=2.5,
                label=name, zorder=3, **kw)
    ax.scatter([x] * len(ys), ys, color=colour, **FAINT)
    return med, ys[0], ys[-1]


# ---------------------------------------------------------------- speedup.png


def speedup_series(one):
    """Time and each phase that takes at least 2 % of it at one worker (smaller ones are noise)."""
    total = one.median("Time") or 0
    return ["Time"] + [p for p in PHASES if (one.median(p) or 0) >= 0.02 * total and one.median(p)]


def plot_speedup(plt, groups, problems, path):
    """liftpar's speedup over one worker against the workers, for Time and each phase."""
    par = {p: [g for g in ordered_groups(groups, p) if g.program == "liftpar" and g.runs] for p in problems}
    shown = [p for p in problems if any(g.workers == 1 and g.median("Time") for g in par[p])]
    fig, axes = panel_grid(plt, len(shown), "liftpar: speedup over one worker, per phase (wall-clock time)\n"
                           "median over the runs; bars: min–max; dots: each run (median at one worker over it)")
    if not shown:
        nothing_to_draw(axes[0], "no good liftpar runs at one worker: no speedup to draw")
    for ax, p in zip(axes, shown):
        gs = par[p]
        one = next(g for g in gs if g.workers == 1)
        ws = [g.workers for g in gs]
        gap = min((b - a for a, b in zip(ws, ws[1:])), default=1)
        names = speedup_series(one)
        top, highs = 1.0, []
        for name, off in zip(names, dodge(len(names), gap)):
            t1 = one.median(name)
            xs, meds = [], []
            for g in gs:
                values = [v for v in g.figure(name) if v > 0]
                if values:
                    med, _, hi = spread_bar(ax, g.workers + off, values, lambda v, t1=t1: t1 / v, COLOURS[name],
                                            "o" if name == "Time" else ".", ms=5 if name == "Time" else 6)
                    xs.append(g.workers + off)
                    meds.append(med)
                    # The axis holds every median and Time's whole spread; a phase's bar beyond it
                    # is cut at the top and its end written there.
                    top = max(top, hi if name == "Time" else med)
                    highs.append((g.workers + off, hi, COLOURS[name]))
            ax.plot(xs, meds, "-", color=COLOURS[name], lw=2.2 if name == "Time" else 1.1, label=name, zorder=3)
        top *= 1.15
        ax.set_ylim(0, top)
        for x, hi, colour in highs:
            if hi > top:
                ax.annotate(f"↑{hi:.3g}", (x, top), xytext=(3, -2), textcoords="offset points", ha="left",
                            va="top", fontsize=6.5, color=colour)
        ax.set_xlim(min(ws) - 0.5 * gap, max(ws) + 0.5 * gap)
        # The ideal line within the axes the data set: it leaves through the top when it must.
        ax.plot([1, max(ws)], [1, max(ws)], "k:", lw=1, label="ideal (speedup = workers)", scalex=False,
                scaley=False)
        panel_title(ax, p, terms_of(groups, p))
        ax.set_xlabel("workers (NumCores = workers)")
        ax.set_ylabel("speedup over one worker")
        ax.set_xticks(ws)
        ax.grid(alpha=0.3)
    legend_outside(fig, axes)
    save(plt, fig, path)


# ---------------------------------------------------------------- phases.png


def plot_phases(plt, groups, problems, path):
    """QLIFT's phases stacked, liftseq first, then liftpar per worker count."""
    bars_of = {p: [g for g in ordered_groups(groups, p) if g.program in ("liftseq", "liftpar") and g.runs]
               for p in problems}
    fig, axes, panels = problem_panels(plt, bars_of, "QLIFT's phases (median seconds, stacked); bars: min–max of "
                                       "Time; dots: each run's Time\nliftseq: processor time of its one thread; "
                                       "liftpar: wall-clock time at each worker count",
                                       "no good runs of liftseq or liftpar")
    for ax, p in panels:
        gs = bars_of[p]
        # liftseq at 0, liftpar's worker counts after a gap: the two clocks apart.
        xs, ticks, pos = [], [], 1.5 if gs[0].program == "liftseq" else 0.0
        for g in gs:
            if g.program == "liftseq":
                xs.append(0.0)
                ticks.append("liftseq\n(processor)")
            else:
                xs.append(pos)
                ticks.append(str(g.workers))
                pos += 1
        bottom = [0.0] * len(gs)
        for name in PHASES + ("other",):
            if name == "other":
                vals = [max(0.0, (g.median("Time") or 0) - sum(g.median(n) or 0 for n in PHASES)) for g in gs]
            else:
                vals = [g.median(name) or 0 for g in gs]
            ax.bar(xs, vals, bottom=bottom, width=0.7, label=name if name != "other" else "other (Time − phases)",
                   color=COLOURS[name])
            bottom = [b + v for b, v in zip(bottom, vals)]
        top = max(bottom)
        for x, g in zip(xs, gs):
            _, _, hi = spread_bar(ax, x, g.figure("Time"), float, "k", "_", ms=12,
                                  name="Time: median, min–max" if x == xs[0] else None)
            top = max(top, hi)
        ax.set_ylim(0, top * 1.1 or 1)
        ax.set_xticks(xs)
        ax.set_xticklabels(ticks)
        if any(g.program == "liftseq" for g in gs) and any(g.program == "liftpar" for g in gs):
            ax.axvline(0.75, color="0.6", lw=0.8, ls="--")
        panel_title(ax, p, terms_of(groups, p))
        ax.set_xlabel("liftseq, then liftpar at its worker counts (wall-clock)")
        ax.set_ylabel("seconds")
        ax.grid(alpha=0.3, axis="y")
    legend_outside(fig, axes)
    save(plt, fig, path)


# ---------------------------------------------------------------- time_vs_terms.png


def overlap(a, b):
    w = min(a.x1, b.x1) - max(a.x0, b.x0)
    h = min(a.y1, b.y1) - max(a.y0, b.y0)
    return w * h if w > 0 and h > 0 else 0.0


# Where a label may go, in points from its point: beside it first, then above or below it with a
# leader line.
LABEL_PLACES = [(6, 5, "left", "bottom"), (6, -5, "left", "top"), (-6, 5, "right", "bottom"),
                (-6, -5, "right", "top"), (0, 14, "center", "bottom"), (0, -14, "center", "top"),
                (8, 24, "left", "bottom"), (8, -24, "left", "top"), (-8, 24, "right", "bottom"),
                (-8, -24, "right", "top"), (0, 36, "center", "bottom"), (0, -36, "center", "top")]


def place_labels(fig, ax, labels, occupied):
    """Sets each (text, (x, y)) beside its point where it covers no other label, no point or bar of
    occupied (boxes in display units) and stays inside the axes; where every place collides, the
    one that collides least."""
    from matplotlib.text import Text

    renderer = fig.canvas.get_renderer()
    frame = ax.get_window_extent(renderer)
    taken = list(occupied)
    for text, xy in labels:
        best = None
        for dx, dy, ha, va in LABEL_PLACES:
            a = ax.annotate(text, xy, xytext=(dx, dy), textcoords="offset points", ha=ha, va=va, fontsize=7,
                            color="0.2", zorder=4,
                            arrowprops=dict(arrowstyle="-", color="0.55", lw=0.6, shrinkA=0, shrinkB=3))
            a.update_positions(renderer)
            box = Text.get_window_extent(a, renderer).padded(2)  # the text, not its leader line
            cost = sum(overlap(box, t) for t in taken) + 4 * (box.width * box.height - overlap(box, frame))
            if best is None or cost < best[0]:
                if best is not None:
                    best[1].remove()
                best = (cost, a, box)
            else:
                a.remove()
            if cost == 0:
                break
        taken.append(best[2])


def point_boxes(ax, points, bars):
    """The display boxes of the markers at points and of the vertical bars (x, lo, hi)."""
    from matplotlib.transforms import Bbox

    out = []
    for x, y in points:
        px, py = ax.transData.transform((x, y))
        out.append(Bbox([[px - 5, py - 5], [px + 5, py + 5]]))
    for x, lo, hi in bars:
        (px, plo), (_, phi) = ax.transData.transform([(x, lo), (x, hi)])
        out.append(Bbox([[px - 3, plo], [px + 3, phi]]))
    return out


def short_problem(text):
    n, d, nf, ng, p = problem_of_text(text)
    return f"n={n} d={d} " + (f"#f=#g={nf}" if nf == ng else f"#f={nf} #g={ng}") + ("" if p == 2147483647 else
                                                                                   f" p={p}")


def plot_time_vs_terms(plt, groups, path):
    """The lifting's Time against #A, one point per problem and program, log-log; no lines, as the
    problems differ in more than #A."""
    fig, ax = plt.subplots(figsize=(7.2, 5.2))
    wmax = max((g.workers for g in groups.values() if g.program == "liftpar" and g.runs), default=None)
    series = [("liftseq", 1, "liftseq (processor time)", "o"),
              ("liftpar", wmax, f"liftpar, {wmax} workers (wall-clock time)", "s"),
              ("flint_lift", 1, "FLINT nmod_mpoly_hlift_zippel (processor time)", "D")]
    points, bars, tops = [], [], {}
    for i, (prog, w, name, marker) in enumerate(series):
        shift = 10 ** ((i - 1) * 0.012)  # side by side on the log axis
        first = True
        for g in groups.values():
            if g.program != prog or g.workers != w or not g.terms_a() or not g.figure("Time"):
                continue
            x = g.terms_a() * shift
            med, lo, hi = spread_bar(ax, x, [v for v in g.figure("Time") if v > 0] or [1e-6], float, f"C{i}",
                                     marker, ms=5, name=name if first else None)
            first = False
            points.append((x, med))
            bars.append((x, lo, hi))
            if g.problem not in tops or hi > tops[g.problem][1][1]:
                tops[g.problem] = (x, (x, hi))
    ax.set_xscale("log")
    ax.set_yscale("log")
    if points:
        xs = [x for x, _ in points]
        ys = [y for _, lo, hi in bars for y in (lo, hi)]
        ax.set_xlim(min(xs) / 2.2, max(xs) * 2.2)
        ax.set_ylim(min(ys) / 2.5, max(ys) * 3)
    else:
        nothing_to_draw(ax, "no good runs")
    ax.set_xlabel("#A (terms of A = f·g)")
    ax.set_ylabel("lifting Time (s)")
    ax.set_title("Lifting Time against the size of A: median, bars min–max, dots each run\n"
                 "each problem labelled once (its parameters, not #A alone, set the time)", fontsize=10)
    ax.grid(alpha=0.3, which="major")
    ax.grid(alpha=0.1, which="minor")
    fig.tight_layout()
    fig.canvas.draw()
    labels = [(short_problem(p), xy) for p, (_, xy) in sorted(tops.items(), key=lambda kv: kv[1][0])]
    place_labels(fig, ax, labels, point_boxes(ax, points, bars))
    if points:
        fig.legend(*ax.get_legend_handles_labels(), loc="upper left", bbox_to_anchor=(1.0, 0.9), fontsize=8,
                   frameon=False)
    fig.savefig(path, dpi=110, bbox_inches="tight")
    plt.close(fig)


# ---------------------------------------------------------------- ranks.png

RANK_SERIES = (("Time", "QLIFT Time", "o"), ("Wait", "Wait (rank 0 waiting for the other ranks' parts)", "v"),
               ("fxg", "TIME fxg (the slowest rank's product)", "s"))


def reference_lines(ax, refs, top):
    """Horizontal dashed lines at the baselines' medians that lie within the axis up to 1.6 x top;
    the others written at the top of the panel. The new top."""
    limit = 1.6 * top
    inside = [(v, name, colour) for v, name, colour in refs if v is not None and v <= limit]
    for v, name, colour in inside:
        ax.axhline(v, color=colour, lw=1.1, ls="--", label=name, zorder=1)
    above = [f"{name}: {v:.3g} s, above" for v, name, _ in refs if v is not None and v > limit]
    top = max([top] + [v for v, _, _ in inside])
    if above:
        ax.text(0.98, 0.98, "\n".join(above), ha="right", va="top", fontsize=7, color="0.3", transform=ax.transAxes)
    return top


def plot_ranks(plt, groups, problems, place, path):
    """liftmpi's QLIFT Time, Wait and TIME fxg against its ranks, one panel per problem, beside
    liftpar's Time at its most workers and FLINT's."""
    mpi = {p: [g for g in ordered_groups(groups, p) if g.ranks is not None and g.runs] for p in problems}
    wmax = max((g.workers for g in groups.values() if g.program == "liftpar" and g.runs), default=None)
    fig, axes, panels = problem_panels(plt, mpi, f"liftmpi against its ranks: {place}\nrank 0's wall-clock "
                                       "seconds, median; bars: min–max; dots: each run; dashed: liftpar at its most "
                                       "workers (wall-clock) and FLINT (processor time)", "no good liftmpi runs")
    for ax, p in panels:
        gs = mpi[p]
        rs = [g.ranks for g in gs]
        gap = min((b - a for a, b in zip(rs, rs[1:])), default=1)
        top = 0.0
        for (name, text, marker), off in zip(RANK_SERIES, dodge(len(RANK_SERIES), gap)):
            xs, meds = [], []
            for g in gs:
                values = g.figure(name)
                if values:
                    med, _, hi = spread_bar(ax, g.ranks + off, values, float, COLOURS[name], marker, ms=5)
                    xs.append(g.ranks + off)
                    meds.append(med)
                    top = max(top, hi)
            if xs:
                ax.plot(xs, meds, "-", color=COLOURS[name], lw=2.0 if name == "Time" else 1.1, label=text, zorder=3)
        par = groups.get(("liftpar", p, wmax, None))
        flint = groups.get(("flint_lift", p, 1, None))
        refs = [(par.median("Time") if par else None, f"liftpar, {wmax} workers: QLIFT Time", "C0"),
                (flint.median("Time") if flint else None, "FLINT: Time (processor time)", "C3")]
        top = reference_lines(ax, refs, top or 1e-3)
        ax.set_ylim(0, top * 1.12)
        ax.set_xlim(min(rs) - 0.6 * gap, max(rs) + 0.6 * gap)
        ax.set_xticks(rs)
        ax.set_xticklabels([f"{g.ranks}\n{g.workers} worker{'s' if g.workers > 1 else ''} a rank" for g in gs],
                           fontsize=8)
        panel_title(ax, p, terms_of(groups, p))
        ax.set_xlabel("ranks")
        ax.set_ylabel("seconds")
        ax.grid(alpha=0.3)
    legend_outside(fig, axes)
    save(plt, fig, path)


def plot_study(runs, groups, problems, out, meta=None):
    plt = pyplot()
    plot_speedup(plt, groups, problems, out / "speedup.png")
    plot_phases(plt, groups, problems, out / "phases.png")
    plot_time_vs_terms(plt, groups, out / "time_vs_terms.png")
    if any(g.ranks is not None for g in groups.values()):
        plot_ranks(plt, groups, problems, (meta or {}).get("place_short") or "ranks of this machine",
                   out / "ranks.png")


# ---------------------------------------------------------------- compare.png


def plot_compare(ratios, problems, names, title, path):
    """Per problem the paired ratios B/A of every figure, per program x workers: the median, a bar
    over their range; filled where the range leaves out 1, hollow where the noise cannot tell."""
    from matplotlib.lines import Line2D
    from matplotlib.ticker import FixedLocator, FuncFormatter, NullLocator

    plt = pyplot()
    configs = []
    for prog, _, w in ratios:
        if (prog, w) not in configs:
            configs.append((prog, w))
    colour = {c: f"C{i % 10}" for i, c in enumerate(configs)}
    shown = [p for p in problems if any(k[1] == p and r["pairs"] for k, r in ratios.items())]
    fig, axes = panel_grid(plt, len(shown), title, width=7.2, height=4.6)
    if not shown:
        nothing_to_draw(axes[0], "no round in which both runs were good")
    for ax, p in zip(axes, shown):
        mine = [c for c in configs if (c[0], p, c[1]) in ratios]
        figures = [n for n in names if any(ratios[(c[0], p, c[1])]["ratios"][n] for c in mine)]
        lo, hi = 1.0, 1.0
        for (prog, w), off in zip(mine, dodge(len(mine), 2.4)):
            r = ratios[(prog, p, w)]["ratios"]
            for i, n in enumerate(figures):
                if not r[n]:
                    continue
                ys = sorted(r[n])
                med = statistics.median(ys)
                c = colour[(prog, w)]
                ax.errorbar([i + off], [med], yerr=[[med - ys[0]], [ys[-1] - med]], fmt="o", ms=4.5, capsize=2,
                            color=c, mfc="white" if ys[0] <= 1 <= ys[-1] else c, zorder=3)
                ax.scatter([i + off] * len(ys), ys, color=c, **FAINT)
                lo, hi = min(lo, ys[0]), max(hi, ys[-1])
        ax.axhline(1, color="k", lw=0.8, zorder=1)
        if lo > 0 and hi / lo > 2.5:  # a wide spread on a log axis, where 1/2 and 2 lie as far from 1
            ax.set_yscale("log")
            ax.set_ylim(lo / 1.1, hi * 1.1)
            ticks = [m * 10**e for e in range(-3, 3) for m in (1, 1.5, 2, 3, 5, 7)]
            ax.yaxis.set_major_locator(FixedLocator([t for t in ticks if lo / 1.1 <= t <= hi * 1.1]))
            ax.yaxis.set_minor_locator(NullLocator())
            ax.yaxis.set_major_formatter(FuncFormatter(lambda v, _: f"{v:g}"))
        else:
            pad = 0.08 * (hi - lo or 0.1)
            ax.set_ylim(max(0, lo - pad), hi + pad)
        ax.set_xlim(-0.6, len(figures) - 0.4)
        ax.set_xticks(range(len(figures)))
        ax.set_xticklabels([label(n) for n in figures], rotation=30, ha="right", fontsize=8)
        ax.set_ylabel("B / A (below 1: B takes less)")
        panel_title(ax, p)
        ax.grid(alpha=0.3, axis="y")
    handles = [Line2D([], [], ls="", marker="o", color=colour[(prog, w)],
                      label=prog + (f", {w} worker{'s' if w > 1 else ''}" if PROGRAMS[prog].parallel else ""))
               for prog, w in configs]
    handles += [Line2D([], [], ls="", marker="o", color="0.3", label="range leaves out 1"),
                Line2D([], [], ls="", marker="o", color="0.3", mfc="white", label="range covers 1: noise")]
    fig.legend(handles=handles, loc="upper left", bbox_to_anchor=(1.0, 0.85), fontsize=8, frameon=False)
    save(plt, fig, path)
