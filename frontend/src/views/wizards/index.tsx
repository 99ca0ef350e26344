import { AggregateDialog, CalculatedFieldDialog, GroupDialog, SummaryExpressionDialog, TotalDialog } from "./Dialogs";
import { ChartWizard, CrosstabWizard, FrequencyTableWizard, SubreportWizard, TableWizard } from "./Wizards";

export default function Wizards() {
  return (
    <>
      <GroupDialog />
      <AggregateDialog />
      <TotalDialog />
      <CalculatedFieldDialog />
      <SummaryExpressionDialog />
      <TableWizard />
      <CrosstabWizard />
      <FrequencyTableWizard />
      <ChartWizard />
      <SubreportWizard />
    </>
  );
}
