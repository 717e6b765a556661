#!/usr/bin/env bash
# Runs a Windows program under Wine: the program's exit status (or the signal it ended on) and
# its own standard error passed on, Wine's own messages kept out of them. Wine's error messages
# are caught all the same: shown after the program's output when it fails, or, where
# GREYCAM_WINE_MESSAGES names a file, added to that file (the tests show it when a test fails).
# A WINEDEBUG set by the caller is left alone, and its messages pass through as they are.
# The caller's WINEPREFIX is used (scripts/test.sh makes one per run).
set -euo pipefail
wine=/usr/lib/wine/wine64
command -v wine64 >/dev/null 2>&1 && wine=$(command -v wine64)

# Wine's processes start with address randomisation off. Debian's wine64 comes without Wine's
# preloader, which would reserve the addresses Windows fixes before anything else can take them;
# its loader is a fixed-address program at 0x7d000000, and the kernel starts its heap at a
# random place in the 1 GiB above it. About one start in 1,700 the heap lay on the page at
# 0x7ffe0000 that every Windows process shares, and Wine gave up at once with status 1 ("failed
# to map the shared user data"), silent under WINEDEBUG=-all: a test failed in 50 ms with no
# output. Unrandomised, the heap starts just past the loader, 48 MB below that page. Children
# inherit the setting (Wine's own processes, death tests). Some sandboxes refuse it: Wine then
# starts as before, and a failure says so.
start=("$wine")
note=
if setarch "$(uname -m)" -R true 2>/dev/null; then
  start=(setarch "$(uname -m)" -R "$wine")
else
  note="(address randomisation could not be turned off here: Wine's start fails now and then)"
fi
if [ -n "${WINEDEBUG+set}" ]; then
  exec "${start[@]}" "$@"
fi

# Wine's error messages on, told apart from the program's lines by their form
# ("[pid:][thread:]class:channel:function text").
export WINEDEBUG=-all,err+all
exec perl -e '
use strict;
use warnings;
use POSIX ();
my ($messages, $note, $program, @command) = @ARGV;
pipe(my $from, my $to) or die "wine-run.sh: pipe: $!\n";
my $parent = $$;
my $pid = fork() // die "wine-run.sh: fork: $!\n";
if ($pid == 0) {
    # Killed with this process (the tests kill the process they started on a deadline):
    # prctl(PR_SET_PDEATHSIG, SIGKILL).
    syscall(157, 1, 9);
    POSIX::_exit(137) if getppid() != $parent;
    open(STDERR, ">&", $to) or POSIX::_exit(126);
    exec { $command[0] } @command or print STDERR "wine-run.sh: $command[0]: $!\n";
    POSIX::_exit(127);
}
close $to;
$SIG{$_} = sub { kill $_[0], $pid } for qw(TERM INT HUP QUIT);
$SIG{PIPE} = "IGNORE";
my ($pending, @said, $status) = ("");
sub relay {
    my ($text) = @_;
    for my $line (split /(?<=\n)/, $text) {
        if ($line =~ /^(?:[0-9a-f]{4,8}:){0,2}(?:err|fixme|warn|trace):\w+:/) { push @said, $line }
        else { syswrite STDERR, $line }
    }
}
# Until the program ends, and what it wrote by then: Wine processes it started may hold the
# pipe open much longer.
my $watch = "";
vec($watch, fileno($from), 1) = 1;
while (1) {
    my $ready = select(my $readable = $watch, undef, undef, defined $status ? 0 : 0.02);
    if ($ready > 0) {
        my $got = sysread($from, my $chunk, 65536);
        last if defined $got && $got == 0;
        if ($got) {
            $pending .= $chunk;
            my $end = rindex($pending, "\n") + 1;
            relay(substr($pending, 0, $end, ""));
            next;
        }
    }
    last if defined $status;
    $status = $? if waitpid($pid, POSIX::WNOHANG()) == $pid;
}
relay($pending);
until (defined $status) { $status = $? if waitpid($pid, 0) == $pid }
my $code = $status & 127 ? "signal " . ($status & 127) : "status " . ($status >> 8);
my $report = join("", "$program ended with $code; Wine said:\n", @said ? @said : "(nothing)\n",
                  $note ne "" ? "$note\n" : ());
if ($messages ne "") {
    if (@said || $status != 0) {
        open(my $file, ">>", $messages) or die "wine-run.sh: $messages: $!\n";
        syswrite $file, $report;
    }
} elsif ($status != 0) {
    syswrite STDERR, "wine-run.sh: $report";
}
# Ended as the program did.
if (my $signal = $status & 127) {
    POSIX::sigaction($signal, POSIX::SigAction->new("DEFAULT"));
    kill $signal, $$;
}
exit($status >> 8);
' "${GREYCAM_WINE_MESSAGES:-}" "$note" "$*" "${start[@]}" "$@"
