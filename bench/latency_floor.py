"""The method's floor: the latency of each operation, measured by the
benchmarks program (bench/x87_latency.cpp) on the machine that runs the
report, added along the dependency chain each pair takes through the method
(the shapes of the chains per region come from the same program); and the
issue bound, each operation's reciprocal throughput, measured beside its
latency, summed over every operation a call issues.  A call can be no
faster than the larger of the two.

A chain is followed from the arguments in SSE registers to the result in
one; where two chains meet, the later decides.  Only the operations on the
chain count: loads of constants, integer work, comparisons that decide a
branch early and the call itself are taken as free, so the module can only
be slower than its floor.  The floor changes when the method changes, not
when the code around it does.
"""

# Latencies in ns, from the benchmarks' medians:
#   fadd, fmul, fdiv         80-bit operations on the x87 stack
#   round                    a store to double from the x87 unit and its reload
#   round_underflow          the same for a value far below the double range
#   move                     one move between SSE and the x87 unit, through memory
#   log                      glibc's log, in SSE registers
#   f2xm1, fscale            on arguments like exp_asm's
#   floor                    frndint toward -inf between two loads of the control word
HORNER_STEPS = 6  # log-gamma's rational form: P and Q of degree 6, side by side
TAIL_STEPS = 5  # Stirling's tail: degree 5 in 1/x^2


def latencies(t, log="log"):
    """The operations' latencies from the timings "latency/<operation>" of one round (t: name -> ns), with
    glibc's log (log="log") or the DLL's (log="x87 log") as the log."""
    t = {op: t.get("latency/" + op) for op in
         ["fadd", "fmul", "fdiv", "round", "round underflow chain", "x87 sse round trip", "x87 multiply-add",
          "f2xm1 chain", "fscale chain", "floor chain", "sse multiply-add", log + " chain"]}
    if any(v is None for v in t.values()):
        return None
    step = t["x87 multiply-add"]  # what makes the chains of the last four depend on the step before
    return {
        "fadd": t["fadd"],
        "fmul": t["fmul"],
        "fdiv": t["fdiv"],
        "round": t["round"],
        "round_underflow": t["round underflow chain"] - step,
        "move": t["x87 sse round trip"] / 2,
        "f2xm1": t["f2xm1 chain"] - step,
        "fscale": t["fscale chain"] - step,
        "floor": t["floor chain"] - step,
        "log": t[log + " chain"] - t["sse multiply-add"],
    }


OPERATIONS = ["fadd", "fmul", "fdiv", "round", "round_underflow", "move", "log", "f2xm1", "fscale", "floor"]


def throughputs(t, log="log"):
    """The operations' reciprocal throughputs from the timings "throughput/<operation>" of one round."""
    names = {"round_underflow": "round underflow", "log": log}
    r = {op: t.get("throughput/" + names.get(op, op)) for op in OPERATIONS}
    return None if any(v is None for v in r.values()) else r


def add(*counts):
    total = {}
    for c in counts:
        for op, n in c.items():
            total[op] = total.get(op, 0) + n
    return total


def log_gamma_issues(c):
    """The operations ln Gamma(x) of class c issues, counted as log_gamma_term's chain is made (the two
    early subtractions of 1 and 2 included; comparisons, fabs and loads of constants not)."""
    if c == "b":
        return {"log": 1, "move": 1}
    early = {"move": 1, "fadd": 2}
    if c == "z":
        return early
    if c == "s":  # (C - x) + (x - 1/2) ln x, plus the tail: 1/x, its square, degree 5, times 1/x
        series = {"log": 1, "move": 1, "fadd": 3, "fmul": 1}
        tail = {"fdiv": 1, "fmul": 2 + TAIL_STEPS, "fadd": TAIL_STEPS}
        return add(early, series, tail, {"fadd": 1, "round": 1})
    rational = {"fadd": 1 + 2 * HORNER_STEPS, "fmul": 2 * HORNER_STEPS + 1, "fdiv": 1, "round": 1}
    if c in ("l", "hl"):  # p = 1/x, e = x + 1, then e - split and (x - 1/2) - n
        reduction = {"fdiv": 1, "fadd": 4}
    else:
        steps = int(c[1:])
        reduction = {"fadd": steps, "fmul": steps}
    log_of_p = {"move": 2, "log": 1, "fadd": 1, "round": 1}  # p out to log, back, the sum, the rounding
    return add(early, reduction, log_of_p, {} if c.startswith("h") else rational)


def log_beta_issues(shape):
    """The operations ln B issues for one chain shape ("D:k3,l,s" or "A:r,k0")."""
    kind, classes = shape.split(":")
    parts = classes.split(",")
    if kind == "D":  # p + q to double, the three terms back in, the sum and its rounding
        return add(*(log_gamma_issues(c) for c in parts), {"fadd": 3, "move": 6})
    tail = {"fdiv": 1, "fmul": 2 + TAIL_STEPS, "fadd": TAIL_STEPS, "round": 1}
    log1p = ({"move": 2, "fmul": 6, "fadd": 4, "fdiv": 2} if parts[0] == "r" else
             {"move": 2, "fadd": 1, "log": 1})
    rest = {"fadd": 1 + 6, "fdiv": 1, "fmul": 2, "log": 1, "move": 2 + 1 + 1 + 1 + 2 + 2}
    return add(log1p, log_gamma_issues(parts[1]), tail, tail, rest)


def exp_issues(shape):
    if shape == "u":
        return {"round_underflow": 1, "move": 1}
    return {"move": 2, "fmul": 1, "floor": 1, "fadd": 2, "f2xm1": 1, "fscale": 1, "round": 1}


def issue_time(counts, T):
    return sum(n * T[op] for op, n in counts.items())


def log_gamma_term(c, L):
    """ln Gamma(x) of class c, from x in SSE to the double the sum reads."""
    fadd, fmul, fdiv, move, log = L["fadd"], L["fmul"], L["fdiv"], L["move"], L["log"]
    rational = HORNER_STEPS * (fmul + fadd) + fdiv + fmul + L["round"]  # h P(h)/Q(h), rounded
    if c == "b":  # -ln x
        return log + move
    if c == "z":  # exactly 0
        return 0.0
    if c == "s":  # Stirling's series: (x - 1/2) ln x beside the tail
        series = log + move + fmul + fadd
        tail = move + fdiv + fmul + TAIL_STEPS * (fmul + fadd) + fmul
        return max(series, tail) + fadd + L["round"]
    if c in ("l", "hl"):  # p = 1/x, e = x + 1
        factor = move + fdiv + move + log + move
        rest = move + fadd + fadd + rational
    else:  # kN or hN: N steps e = e - 1, p = p e
        steps = int(c[1:])
        factor = (move + fadd + steps * fmul if steps else 0.0) + move + log + move
        rest = move + steps * fadd + fadd + rational
    if c.startswith("h"):  # the half-integers: ln p less a constant
        return factor + fadd + L["round"]
    return max(factor, rest) + fadd + L["round"]


def log_beta_chain(shape, L):
    """ln B for one chain shape ("D:k3,l,s" or "A:r,k0"), from the arguments to the result in SSE."""
    fadd, fmul, fdiv, move, log = L["fadd"], L["fmul"], L["fdiv"], L["move"], L["log"]
    kind, classes = shape.split(":")
    parts = classes.split(",")
    if kind == "D":
        gp, gq, gs = (log_gamma_term(c, L) for c in parts)
        s = move + fadd + move  # p + q rounded to double, the argument of the third term
        return max(max(gp, gq) + fadd, s + gs) + fadd + move
    # Large-argument branch: s = p + q, ln(1 - p/s), then the sum in its order.
    s = move + fadd
    if parts[0] == "r":  # the rational form of ln(1 + x)
        log1p = move + fmul + fadd + fdiv + fmul + fmul + fadd + fdiv + fmul + fadd + move
    else:  # ln of 1 + x rounded
        log1p = move + fadd + move + log
    first = s + fdiv + move + log1p + move + fmul  # (s - 1/2) ln(q/s)
    second = log + move + fmul  # p ln q
    total = max(first, second) + fadd + fadd  # ... - p ln q + p
    total = max(total, log_gamma_term(parts[1], L)) + fadd  # + ln Gamma(p)
    tail = move + fdiv + fmul + TAIL_STEPS * (fmul + fadd) + fmul + move + move
    total = max(total, tail) + fadd  # + C(q)
    total = max(total, s + move + tail) + fadd  # - C(s)
    return total + move


def exp_chain(shape, L):
    """exp_asm from its argument in SSE to the result in SSE: normal (n) or far below the range (u)."""
    if shape == "u":
        return L["round_underflow"] + L["move"]
    return (L["move"] + L["fmul"] + L["floor"] + L["fadd"] + L["f2xm1"] + L["fadd"] + L["fscale"]
            + L["round"] + L["move"])


def region_issue_bounds(shapes_text, T):
    """Mean issue bounds over a region's pairs: (LOGBETA, exp_asm) in ns."""
    log_total = log_count = exp_total = exp_count = 0.0
    for item in shapes_text.split(";"):
        shape, count = item.rsplit("=", 1)
        count = int(count)
        if shape.startswith("E:"):
            exp_total += count * issue_time(exp_issues(shape[2:]), T)
            exp_count += count
        else:
            log_total += count * issue_time(log_beta_issues(shape), T)
            log_count += count
    return log_total / log_count, exp_total / exp_count


def region_log_count(shapes_text):
    """Logarithms per LOGBETA call, mean over a region's pairs."""
    total = count = 0
    for item in shapes_text.split(";"):
        shape, n = item.rsplit("=", 1)
        if not shape.startswith("E:"):
            total += int(n) * log_beta_issues(shape).get("log", 0)
            count += int(n)
    return total / count


def region_floors(shapes_text, L):
    """Mean latency floors over a region's pairs: (LOGBETA, exp_asm) in ns."""
    log_total = log_count = exp_total = exp_count = 0.0
    for item in shapes_text.split(";"):
        shape, count = item.rsplit("=", 1)
        count = int(count)
        if shape.startswith("E:"):
            exp_total += count * exp_chain(shape[2:], L)
            exp_count += count
        else:
            log_total += count * log_beta_chain(shape, L)
            log_count += count
    return log_total / log_count, exp_total / exp_count
