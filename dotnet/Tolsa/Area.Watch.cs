using System;
using System.Collections.Generic;
using System.Runtime.CompilerServices;
using System.Threading;
using System.Threading.Tasks;

namespace Tolsa
{
    public static partial class Area
    {
#if NET
        /// <summary>
        /// Each change of a variable whose full name matches one of <paramref name="patterns"/>
        /// (shell patterns: * ? [seq] [!seq], case-sensitive), polled every
        /// <paramref name="interval"/>: a <see cref="Change"/> for each value that differs
        /// from the poll before, the first poll comparing with the values at this call.
        /// Ends, with no exception, when <paramref name="cancellationToken"/> is cancelled.
        /// </summary>
        /// <exception cref="ArgumentNullException"><paramref name="patterns"/> is or holds null.</exception>
        /// <exception cref="ArgumentOutOfRangeException"><paramref name="interval"/> is not positive.</exception>
        /// <exception cref="TolsaLibraryNotFoundException">No library could be loaded.</exception>
        public static IAsyncEnumerable<Change> Watch(IEnumerable<string> patterns, TimeSpan interval,
                                                     CancellationToken cancellationToken = default)
        {
            Poller.CheckInterval(interval);
            return Polling(new Poller(patterns), interval, cancellationToken);
        }

        private static async IAsyncEnumerable<Change> Polling(Poller poller, TimeSpan interval,
                                                              [EnumeratorCancellation] CancellationToken cancellationToken)
        {
            while (true)
            {
                try
                {
                    await Task.Delay(interval, cancellationToken).ConfigureAwait(false);
                }
                catch (OperationCanceledException)
                {
                    yield break;
                }
                foreach (Change change in poller.Poll())
                    yield return change;
            }
        }
#else
        /// <summary>
        /// A <see cref="Watcher"/> of the variables whose full names match one of
        /// <paramref name="patterns"/> (shell patterns: * ? [seq] [!seq], case-sensitive),
        /// polled every <paramref name="interval"/> once a handler is added to
        /// <see cref="Watcher.Changed"/>; the first poll compares with the values at this call.
        /// </summary>
        /// <exception cref="ArgumentNullException"><paramref name="patterns"/> is or holds null.</exception>
        /// <exception cref="ArgumentOutOfRangeException"><paramref name="interval"/> is not positive.</exception>
        /// <exception cref="TolsaLibraryNotFoundException">No library could be loaded.</exception>
        public static Watcher Watch(IEnumerable<string> patterns, TimeSpan interval, CancellationToken cancellationToken = default) =>
            new Watcher(patterns, interval, cancellationToken);
#endif
    }
}
