// A C# program that follows a producer through tolsa: it prints where the library
// came from and the variables, watches IORSH_Counter and IORSH_Status until the
// producer has counted to N and stopped, then writes a status of its own.
//
//   Example N
//
// scripts/check.d/47-dotnet.sh builds it in a fresh project from the packed
// .nupkg and runs it against examples/producer.c.
using Tolsa;

int expected = args.Length == 1 && int.TryParse(args[0], out int n) && n > 0 ? n : throw new ArgumentException("usage: Example N");
Console.WriteLine($"library {Area.LibraryPath}");
Console.WriteLine($"{Area.Count} variables: {string.Join(" ", Area.Names)}");

using var limit = new CancellationTokenSource(TimeSpan.FromSeconds(30));
int counter = 0, changes = 0;
string status = "";
IAsyncEnumerable<Change> watch = Area.Watch(new[] { "IORSH_Counter", "IORSH_Status" }, TimeSpan.FromMilliseconds(10), limit.Token);
Console.WriteLine("watching");
await foreach (Change change in watch)
{
    ++changes;
    if (change.Name == "IORSH_Counter")
        counter = (int)change.New;
    else
        status = (string)change.New;
    if (counter == expected && status == "stopped")
        break;
}
if (limit.IsCancellationRequested)
{
    Console.Error.WriteLine($"Example: gave up after 30 s at counter {counter}, status '{status}'");
    return 1;
}
Area.Set("IORSH_Status", "seen by C#");
Console.WriteLine($"counter {Area.GetInt32("IORSH_Counter")}, status {Area.Get("IORSH_Status")}, changes seen {(changes > 1 ? "several" : "one")}");
return 0;
