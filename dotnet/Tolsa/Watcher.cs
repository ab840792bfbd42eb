using System;
using System.Collections.Generic;
using System.Linq;
using System.Threading;

namespace Tolsa
{
    /// <summary>
    /// Polls the variables whose full names match shell patterns and raises
    /// <see cref="Changed"/> for each value that differs from the poll before. The
    /// values at construction are the first ones compared; polling starts with the
    /// first handler added, on a background thread, and ends with <see cref="Dispose"/>
    /// or the token given. Handlers run on that thread, one change at a time.
    /// </summary>
    public sealed class Watcher : IDisposable
    {
        private readonly Poller _poller;
        private readonly TimeSpan _interval;
        private readonly CancellationTokenSource _stop;
        private readonly object _lock = new object();
        private EventHandler<Change>? _changed;
        private Thread? _thread;

        /// <summary>Watches the variables whose full names match any of <paramref name="patterns"/>.</summary>
        /// <param name="patterns">Shell patterns (* ? [seq] [!seq]), case-sensitive.</param>
        /// <param name="interval">Time between two polls; more than zero.</param>
        /// <param name="cancellationToken">Stops the polling when cancelled.</param>
        /// <exception cref="ArgumentNullException"><paramref name="patterns"/> is or holds null.</exception>
        /// <exception cref="ArgumentOutOfRangeException"><paramref name="interval"/> is not positive.</exception>
        /// <exception cref="TolsaLibraryNotFoundException">No library could be loaded.</exception>
        public Watcher(IEnumerable<string> patterns, TimeSpan interval, CancellationToken cancellationToken = default)
        {
            _interval = Poller.CheckInterval(interval);
            _poller = new Poller(patterns);
            _stop = CancellationTokenSource.CreateLinkedTokenSource(cancellationToken);
        }

        /// <summary>Raised for each change a poll sees, on the polling thread. Adding the first handler starts the polling.</summary>
        public event EventHandler<Change>? Changed
        {
            add
            {
                lock (_lock)
                {
                    _changed += value;
                    if (_thread == null && !_stop.IsCancellationRequested)
                    {
                        _thread = new Thread(Run) { IsBackground = true, Name = "tolsa watcher" };
                        _thread.Start();
                    }
                }
            }
            remove
            {
                lock (_lock)
                {
                    _changed -= value;
                }
            }
        }

        private void Run()
        {
            while (!_stop.Token.WaitHandle.WaitOne(_interval))
            {
                foreach (Change change in _poller.Poll())
                {
                    EventHandler<Change>? handlers;
                    lock (_lock)
                    {
                        handlers = _changed;
                    }
                    handlers?.Invoke(this, change);
                }
            }
        }

        /// <summary>Stops the polling and waits for a poll under way (unless called from a handler).</summary>
        public void Dispose()
        {
            Thread? thread;
            lock (_lock)
            {
                thread = _thread;
                if (!_stop.IsCancellationRequested)
                    _stop.Cancel();
            }
            if (thread == null || thread != Thread.CurrentThread)
            {
                thread?.Join();
                _stop.Dispose();  // not from a handler: the polling thread still waits on it
            }
        }
    }

    /// <summary>The compared state of the chosen variables, and the changes between two polls.</summary>
    internal sealed unsafe class Poller
    {
        private readonly string[] _patterns;
        private List<(int Index, string Name)> _chosen;
        private Dictionary<int, Seen> _before;

        private readonly struct Seen
        {
            internal Seen(byte[] bytes, byte letter, int size) { Bytes = bytes; Letter = letter; Size = size; }
            internal byte[] Bytes { get; }  // only the bytes the value is made of
            internal byte Letter { get; }
            internal int Size { get; }

            internal bool SameAs(Seen other) =>
                Letter == other.Letter && Size == other.Size && Bytes.AsSpan().SequenceEqual(other.Bytes);

            internal object Value()
            {
                byte* record = stackalloc byte[VariableRecord.ItemSize];
                new Span<byte>(record, VariableRecord.ItemSize).Clear();
                record[VariableRecord.TypeOffset] = Letter;
                *(int*)(record + VariableRecord.SizeOffset) = Size;
                Bytes.AsSpan().CopyTo(new Span<byte>(record + VariableRecord.ValueOffset, VariableRecord.ValueSize));
                return Values.Read(record);
            }
        }

        internal static TimeSpan CheckInterval(TimeSpan interval) =>
            interval > TimeSpan.Zero ? interval
                : throw new ArgumentOutOfRangeException(nameof(interval), interval, "the interval between polls must be more than zero");

        internal Poller(IEnumerable<string> patterns)
        {
            _patterns = (patterns ?? throw new ArgumentNullException(nameof(patterns))).ToArray();
            if (_patterns.Any(p => p is null))
                throw new ArgumentNullException(nameof(patterns), "a watch pattern is null");
            _chosen = Matching();
            _before = Snapshot();
        }

        // Names never change once the area is published.
        private List<(int, string)> Matching() =>
            Area.Names.Select((name, index) => (index, name)).Where(v => _patterns.Any(p => Pattern.Matches(p, v.name))).ToList();

        private Dictionary<int, Seen> Snapshot()
        {
            var seen = new Dictionary<int, Seen>();
            byte* area = Session.Area(out _);
            byte* record = stackalloc byte[VariableRecord.ItemSize];
            foreach ((int index, _) in _chosen)
            {
                // One copy of the record, then only the bytes its value is made of.
                new ReadOnlySpan<byte>(area + (long)index * VariableRecord.ItemSize, VariableRecord.ItemSize)
                    .CopyTo(new Span<byte>(record, VariableRecord.ItemSize));
                byte letter = record[VariableRecord.TypeOffset];
                int size = *(int*)(record + VariableRecord.SizeOffset);
                byte* field = record + VariableRecord.ValueOffset;
                int length = Values.Width(letter, size);
                if (letter == (byte)'$')
                    length = new ReadOnlySpan<byte>(field, length).IndexOf((byte)0) is int end and >= 0 ? end : length;
                seen[index] = new Seen(new ReadOnlySpan<byte>(field, length).ToArray(), letter, size);
            }
            return seen;
        }

        /// <summary>The changes since the poll before, in record order.</summary>
        internal List<Change> Poll()
        {
            if (_chosen.Count == 0)  // no area yet, or nothing matched
                _chosen = Matching();
            Dictionary<int, Seen> now = Snapshot();
            DateTimeOffset time = DateTimeOffset.Now;
            var changes = new List<Change>();
            foreach ((int index, string name) in _chosen)
            {
                if (_before.TryGetValue(index, out Seen old) && !old.SameAs(now[index]))
                    changes.Add(new Change(name, old.Value(), now[index].Value(), time));
            }
            _before = now;
            return changes;
        }
    }
}
